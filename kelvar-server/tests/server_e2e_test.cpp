// Drives the built kelvar-server as the desktop host does: one request per
// line on its standard input, exact answer lines on its standard output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using platform::testing::BuiltProgram;
using platform::testing::ProgramOptions;
using platform::testing::ProgramSession;
using platform::testing::RunProgram;

// Each call looks up the built binary by name through BuiltProgram, so every test starts its own
// server process and no state carries between tests.
std::string Server() { return BuiltProgram("kelvar-server"); }

// The text becomes the process's whole standard input, and the tests expect the server to exit
// once it has read all of it.
ProgramOptions WithInput(std::string input) {
  ProgramOptions options;
  options.stdin_text = std::move(input);
  return options;
}

TEST(ServerE2E, ProbeOnlyAsTheFirstArgument) {
  // Both lists start with --probe, so the extra argument after it must not change the probe line,
  // the exit code of 0 or the empty stderr.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--probe"}, {"--probe", "extra"}}) {
    auto result = RunProgram(Server(), args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_text, "kelvar-server ok\n");
    EXPECT_EQ(result.stderr_text, "");
  }
  // Anywhere else --probe is ignored and the server serves its input.
  auto served = RunProgram(Server(), {"extra", "--probe"},
                           WithInput(R"({"id":1,"method":"interrupt"})"
                                     "\n"));
  // The empty result for the interrupt shows the server read its standard input instead of
  // probing.
  EXPECT_EQ(served.exit_code, 0);
  EXPECT_EQ(served.stdout_text, R"({"id":1,"result":{}})"
                                "\n");
}

// The blank and whitespace-only lines before the request must produce no output. The last request
// has no trailing line feed but is still answered, with its string id echoed.
TEST(ServerE2E, EndOfInputEndsTheServerAndAFinalLineWithoutLineFeedIsAnswered) {
  auto result = RunProgram(Server(), {},
                           WithInput("\n   \n"
                                     R"({"id":"last","method":"newSession","params":{"sessionId":"s"}})"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_text, R"({"id":"last","result":{"sessionId":"s"}})"
                                "\n");
  EXPECT_EQ(result.stderr_text, "");

  // With no input at all, the server exits with 0 and writes nothing.
  auto empty = RunProgram(Server(), {}, WithInput(""));
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.stdout_text, "");
}

TEST(ServerE2E, LinesLongerThanTheReadBufferAreRead) {
  // 3 << 20 is 3,145,728 characters, so the runTurn line is over 3 MiB long.
  std::string prompt(3 << 20, 'p');
  std::string input = R"({"id":7,"method":"runTurn","params":{"sessionId":"s","turnId":"t","prompt":")" + prompt +
                      "\"}}\n"
                      R"({"id":8,"method":"interrupt"})"
                      "\n";
  auto result = RunProgram(Server(), {}, WithInput(input));
  EXPECT_EQ(result.exit_code, 0);
  // Getting the "initialize" error for id 7 and then the interrupt answer for id 8, in that order,
  // shows the long line was read as one request and not split.
  EXPECT_EQ(result.stdout_text, R"({"id":7,"error":{"code":-32000,"message":"initialize must be called first"}})"
                                "\n"
                                R"({"id":8,"result":{}})"
                                "\n");
}

// One host conversation: every answer line in order; requests that must stay
// silent are followed by one that answers, so silence shows as the absence
// of a line before it.
TEST(ServerE2E, HostConversation) {
  // Unlike RunProgram, a session keeps one process running across many writes and reads.
  ProgramSession server(Server());
  ASSERT_TRUE(server.ok());
  struct Exchange {
    std::string request;
    std::vector<std::string> answers;
  };
  // Ids of any JSON type are echoed back in compact form, so [4, {"k" : true}] returns as
  // [4,{"k":true}]. A request with a null or missing id gets no answer when it succeeds. The
  // initialize error for a request without an id is still answered, with id null.
  const std::vector<Exchange> exchanges = {
      {"   ", {}},
      {R"({"id":null,"method":"newSession","params":{"sessionId":"quiet"}})", {}},
      {R"({"method":"newSession","params":{"sessionId":"quiet2","cwd":"/q"}})", {}},
      {R"({"id":1,"method":"newSession","params":{"sessionId":"a","cwd":"/first"}})",
       {R"({"id":1,"result":{"sessionId":"a"}})"}},
      {R"({"id":"two","method":"newSession","params":{"sessionId":"a","cwd":"/second"}})",
       {R"({"id":"two","result":{"sessionId":"a"}})"}},
      {R"({"id":3.5,"method":"resumeSession","params":{"sessionId":"never-seen"}})",
       {R"({"id":3.5,"result":{"sessionId":"never-seen"}})"}},
      {R"({"id":[4, {"k" : true}],"method":"resumeSession","params":{}})",
       {R"({"id":[4,{"k":true}],"error":{"code":-32602,"message":"sessionId is required"}})"}},
      {R"({"id":{"n" : 5},"method":"interrupt","params":{"sessionId":"a"}})", {R"({"id":{"n":5},"result":{}})"}},
      {R"({"id":false,"method":"interrupt","params":{"sessionId":"unknown"}})", {R"({"id":false,"result":{}})"}},
      {"garbage in",
       {R"({"id":null,"error":{"code":-32700,"message":"invalid JSON-RPC line: invalid JSON at offset 0: )"
        R"(invalid character looking for beginning of value"}})"}},
      {R"({"id":6,"method":"dance"})", {R"({"id":6,"error":{"code":-32601,"message":"unknown method: dance"}})"}},
      {R"({"method":"dance"})", {}},
      {R"({"id":7,"method":"getHistory","params":{"sessionId":"a"}})",
       {R"({"id":7,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"id":8,"method":"runTurn","params":{"sessionId":"a","turnId":"t1","prompt":"hi"}})",
       {R"({"id":8,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"id":9,"method":"initialize","params":{"model":"m"}})",
       {R"({"id":9,"error":{"code":-32602,"message":"workspaceDir is required"}})"}},
      {R"({"method":"initialize","params":{"workspaceDir":"/w"}})",
       {R"({"id":null,"error":{"code":-32602,"message":"model is required"}})"}},
      {R"({"id":10,"method":"newSession","params":{"sessionId":7}})",
       {R"({"id":10,"error":{"code":-32602,"message":"json: cannot unmarshal number into field sessionId of type string"}})"}},
  };
  for (const Exchange& exchange : exchanges) {
    // The "sync" interrupt after each request marks where that request's answers end. This relies
    // on the server answering lines in the order they arrive.
    ASSERT_TRUE(server.WriteLine(exchange.request));
    ASSERT_TRUE(server.WriteLine(R"({"id":"sync","method":"interrupt"})"));
    std::vector<std::string> answers;
    for (;;) {
      auto line = server.ReadLine();
      // When no line comes, the failure shows the request and the server's stderr so the cause can
      // be found.
      ASSERT_TRUE(line.has_value()) << exchange.request << "\nstderr: " << server.Stderr();
      if (*line == R"({"id":"sync","result":{}})") break;
      answers.push_back(*line);
    }
    // An empty expected list means the request must stay silent, so no line may come before the
    // sync answer.
    EXPECT_EQ(answers, exchange.answers) << exchange.request;
  }

  ASSERT_TRUE(server.WriteLine(R"({"id":"bye","method":"shutdown"})"));
  EXPECT_EQ(server.ReadLine(), R"({"id":"bye","result":{}})");
  // After the shutdown answer the process exits with 0, and reading stdout then returns nullopt.
  // Stderr must have stayed empty for the whole conversation.
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_EQ(server.ReadLine(), std::nullopt);
  EXPECT_EQ(server.Stderr(), "");
}

TEST(ServerE2E, ShutdownWithoutIdIsSilentAndEndsTheProcess) {
  ProgramSession server(Server());
  ASSERT_TRUE(server.ok());
  // A shutdown without an id writes nothing, but it still ends the process with exit code 0.
  ASSERT_TRUE(server.WriteLine(R"({"method":"shutdown"})"));
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_EQ(server.ReadLine(), std::nullopt);
}

}  // namespace
}  // namespace kelvar_server
