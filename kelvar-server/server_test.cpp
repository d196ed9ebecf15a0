/*
 * Drives Server one JSON-RPC line at a time through HandleLine and compares the lines it writes to
 * a test pipe with the exact expected text. Each exchange is followed by an interrupt request with
 * the id "sync". Its answer marks where the line's own output ends, so a line that gets no answer
 * shows as an empty list. ProtocolTest checks tables of request and answers, AgentTest installs a
 * builder that records a fake agent, and HistoryTest initializes against a temporary directory and
 * reads transcripts from it. Each test shares one server and pipe, so later rows see the sessions
 * and agents left by earlier ones.
 */
#include "kelvar-server/server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelvar-server/testing/fake_agent.h"
#include "kelvar-server/testing/test_pipe.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

// The tests show that interrupt with an id is answered with an empty result even with no params,
// so this request always gets an answer and starts nothing; its string id differs from every id
// the rows use.
constexpr char kSync[] = R"({"id":"sync","method":"interrupt"})";
// Compared as a whole line, so the server must write answers compactly, with the id before the
// result.
constexpr char kSyncAnswer[] = R"({"id":"sync","result":{}})";

class ServerTest : public ::testing::Test {
 protected:
  // The default builder is the real BuildAgent; AgentTest passes its own. Members are initialized
  // in declaration order, so pipe_ exists before out_ takes its write end, and out_ exists before
  // server_ takes it.
  explicit ServerTest(AgentBuilder builder = [](const InitializeParams& params) { return BuildAgent(params); })
      : out_(std::make_shared<LineWriter>(pipe_.write_fd())), server_(out_, std::move(builder)) {}

  // Handles `line`, then a request that is always answered, and returns
  // every line written in between: silence shows as an empty list.
  std::vector<std::string> Exchange(std::string_view line) {
    // HandleLine returns false only for shutdown in these tests, so true here means a serve loop
    // would go on reading.
    EXPECT_TRUE(server_.HandleLine(std::string(line)));
    // Everything written for `line` reaches the pipe before the sync answer, so reading up to that
    // answer collects exactly the line's own output.
    EXPECT_TRUE(server_.HandleLine(kSync));
    std::vector<std::string> lines;
    for (;;) {
      auto next = pipe_.NextLine();
      // With no further line the read ends with a failure that names the request, and the lines
      // collected so far are returned.
      if (!next.has_value()) {
        ADD_FAILURE() << "no answer to the sync request after " << line;
        return lines;
      }
      if (*next == kSyncAnswer) return lines;
      lines.push_back(*next);
    }
  }

  // Declared first so that its descriptors exist when out_ and server_ are constructed.
  TestPipe pipe_;
  std::shared_ptr<LineWriter> out_;
  Server server_;
};

// One request line and the exact lines expected before the sync answer; an empty list means the
// server must write nothing.
struct Row {
  std::string line;
  std::vector<std::string> answers;
};

class ProtocolTest : public ServerTest {
 protected:
  void Check(const std::vector<Row>& rows) {
    // The request line is streamed into the failure, so a mismatch shows which row broke.
    for (const Row& row : rows) EXPECT_EQ(Exchange(row.line), row.answers) << row.line;
  }
};

// Requests without an id, whether absent or null, get no success answer, yet resumeSession without
// an id still gets its error under id null. The second newSession for s1 returns the existing
// session, and the checks after the table show that it kept cwd /a.
TEST_F(ProtocolTest, SessionMethods) {
  Check({
      {R"({"id":1,"method":"newSession","params":{"sessionId":"s1","cwd":"/a"}})",
       {R"({"id":1,"result":{"sessionId":"s1"}})"}},
      {R"({"id":2,"method":"newSession","params":{"sessionId":"s1","cwd":"/b"}})",
       {R"({"id":2,"result":{"sessionId":"s1"}})"}},
      {R"({"id":null,"method":"newSession","params":{"sessionId":"s2"}})", {}},
      {R"({"method":"newSession","params":{"sessionId":"s3"}})", {}},
      {R"({"id":3,"method":"resumeSession","params":{"sessionId":"r1","cwd":"/r"}})",
       {R"({"id":3,"result":{"sessionId":"r1"}})"}},
      {R"({"id":4,"method":"resumeSession","params":{"cwd":"/r"}})",
       {R"({"id":4,"error":{"code":-32602,"message":"sessionId is required"}})"}},
      {R"({"method":"resumeSession"})", {R"({"id":null,"error":{"code":-32602,"message":"sessionId is required"}})"}},
      {R"({"id":5,"method":"interrupt","params":{"sessionId":"unknown"}})", {R"({"id":5,"result":{}})"}},
      {R"({"id":6,"method":"interrupt","params":{"sessionId":"s1"}})", {R"({"id":6,"result":{}})"}},
      {R"({"method":"interrupt","params":{"sessionId":"s1"}})", {}},
  });
  EXPECT_EQ(server_.sessions().Get("s1")->cwd(), "/a");
  // Interrupting s1 with or without an id leaves it idle; it never ran a turn.
  EXPECT_FALSE(server_.sessions().Get("s1")->running());
  // The id-less newSession requests still created their sessions.
  EXPECT_NE(server_.sessions().Get("s2"), nullptr);
  EXPECT_NE(server_.sessions().Get("s3"), nullptr);
  EXPECT_EQ(server_.sessions().Get("r1")->cwd(), "/r");
}

TEST_F(ProtocolTest, NewSessionWithoutIdMakesOne) {
  // Null params count as no sessionId, so the store generates a fresh id.
  std::vector<std::string> answers = Exchange(R"({"id":1,"method":"newSession","params":null})");
  ASSERT_EQ(answers.size(), 1u);
  const std::string prefix = R"({"id":1,"result":{"sessionId":")";
  ASSERT_EQ(answers[0].rfind(prefix, 0), 0u) << answers[0];
  // Generated ids are 20 characters, so the id is cut out by length; the next check confirms that
  // only the closing of the result follows it.
  std::string id = answers[0].substr(prefix.size(), 20);
  EXPECT_EQ(answers[0], prefix + id + R"("}})");
  EXPECT_NE(server_.sessions().Get(id), nullptr);
}

// With no agent installed, getHistory and runTurn fail with -32000 whatever their params. Unlike
// newSession, the error goes out under id null even when the request had no id. initialize names
// workspaceDir when it is missing, whether model is given or not, and names model only once
// workspaceDir is present.
TEST_F(ProtocolTest, AgentMethodsBeforeAnAgentExists) {
  Check({
      {R"({"id":1,"method":"getHistory","params":{"sessionId":"s"}})",
       {R"({"id":1,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"method":"getHistory"})",
       {R"({"id":null,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"id":2,"method":"runTurn","params":{"sessionId":"s","turnId":"t","prompt":"hi"}})",
       {R"({"id":2,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"method":"runTurn"})",
       {R"({"id":null,"error":{"code":-32000,"message":"initialize must be called first"}})"}},
      {R"({"id":3,"method":"initialize","params":{}})",
       {R"({"id":3,"error":{"code":-32602,"message":"workspaceDir is required"}})"}},
      {R"({"id":4,"method":"initialize","params":{"model":"m"}})",
       {R"({"id":4,"error":{"code":-32602,"message":"workspaceDir is required"}})"}},
      {R"({"id":5,"method":"initialize","params":{"workspaceDir":"/w"}})",
       {R"({"id":5,"error":{"code":-32602,"message":"model is required"}})"}},
      {R"({"method":"initialize","params":{"workspaceDir":"/w"}})",
       {R"({"id":null,"error":{"code":-32602,"message":"model is required"}})"}},
  });
}

// Params of the wrong JSON type fail decoding with -32602, and the message names the type found
// and the target field or struct. Without an id the same failure gets no answer at all, unlike the
// missing-field errors of the previous test.
TEST_F(ProtocolTest, ParamsThatDoNotDecodeAreAnsweredOnlyWithAnId) {
  Check({
      {R"({"id":1,"method":"newSession","params":[1]})",
       {R"({"id":1,"error":{"code":-32602,"message":"json: cannot unmarshal array into newSessionParams"}})"}},
      {R"({"method":"newSession","params":[1]})", {}},
      {R"({"id":2,"method":"runTurn","params":{"sessionId":5}})",
       {R"({"id":2,"error":{"code":-32602,"message":"json: cannot unmarshal number into field sessionId of type string"}})"}},
      {R"({"method":"runTurn","params":{"sessionId":5}})", {}},
      {R"({"id":3,"method":"initialize","params":{"workspaceDir":"/w","model":"m","maxSteps":"9"}})",
       {R"({"id":3,"error":{"code":-32602,"message":"json: cannot unmarshal string into field maxSteps of type int64"}})"}},
      {R"({"id":4,"method":"getHistory","params":"s"})",
       {R"({"id":4,"error":{"code":-32602,"message":"json: cannot unmarshal string into getHistoryParams"}})"}},
      {R"({"id":5,"method":"interrupt","params":true})",
       {R"({"id":5,"error":{"code":-32602,"message":"json: cannot unmarshal bool into interruptParams"}})"}},
      {R"({"id":6,"method":"resumeSession","params":{"sessionId":["a"]}})",
       {R"({"id":6,"error":{"code":-32602,"message":"json: cannot unmarshal array into field sessionId of type string"}})"}},
  });
}

TEST_F(ProtocolTest, UnknownMethodsBlankAndMalformedLines) {
  Check({
      {R"({"id":1,"method":"nope"})", {R"({"id":1,"error":{"code":-32601,"message":"unknown method: nope"}})"}},
      {R"({"id":2,"method":"NewSession"})",
       {R"({"id":2,"error":{"code":-32601,"message":"unknown method: NewSession"}})"}},
      {R"({"id":3})", {R"({"id":3,"error":{"code":-32601,"message":"unknown method: "}})"}},
      // A decoded name is answered after the line is freed: the id and the
      // name come from copies of their own.
      {R"({"id":"i\"d","method":"n\to\u0041pe<","params":{"x":1}})",
       {R"({"id":"i\"d","error":{"code":-32601,"message":"unknown method: n\toApe\u003c"}})"}},
      {R"({"method":"nope"})", {}},
      {"", {}},
      {" \t\r\n ", {}},
  });
  // A long name and id go into the answer from where they lie (the name
  // from the request's own line): the answer is the same as if copied.
  const std::string name(3 * OutLine::kCopiedPiece, 'n');
  // The expected answers wrap these same strings, so any difference between the path that copies a
  // value and the path that quotes it in place shows up as a mismatch.
  const std::string id = "\"" + std::string(3 * OutLine::kCopiedPiece, 'i') + "\"";
  Check({
      {R"({"id":)" + id + R"(,"method":")" + name + R"("})",
       {R"({"id":)" + id + R"(,"error":{"code":-32601,"message":"unknown method: )" + name + R"("}})"}},
      {R"({"id":)" + id + R"(,"method":"\t)" + name + R"(<"})",
       {R"({"id":)" + id + R"(,"error":{"code":-32601,"message":"unknown method: \t)" + name + R"(\u003c"}})"}},
      {R"({"id":)" + id + R"(,"method":"newSession","params":{"sessionId":"s"}})",
       {R"({"id":)" + id + R"(,"result":{"sessionId":"s"}})"}},
  });
  // The four lines are not JSON, cut short, an array, and an object with a numeric method. Each
  // gets -32700 under id null, and only the message prefix is checked because the parser's detail
  // follows it.
  for (const char* line : {"not json", R"({"id":1,"method":"newSession")", "[1]", R"({"id":1,"method":2})"}) {
    std::vector<std::string> answers = Exchange(line);
    ASSERT_EQ(answers.size(), 1u) << line;
    const std::string prefix = R"({"id":null,"error":{"code":-32700,"message":"invalid JSON-RPC line: )";
    EXPECT_EQ(answers[0].rfind(prefix, 0), 0u) << answers[0];
  }
}

// Ids are echoed as compact JSON: the white space around the id in the request is dropped and
// arrays and objects are rewritten without spaces. Numbers keep their written form, so -0.5e10 is
// not normalised.
TEST_F(ProtocolTest, IdsOfEveryJsonTypeAreEchoedWithoutWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> ids = {
      {R"("abc")", R"("abc")"},
      {R"("a \"q\" é")", R"("a \"q\" é")"},
      {"42", "42"},
      {"-0.5e10", "-0.5e10"},
      {"true", "true"},
      {"[ 1 , \"x\" ]", R"([1,"x"])"},
      {R"({ "k" : { "n" : null } })", R"({"k":{"n":null}})"},
  };
  for (const auto& [id, echoed] : ids) {
    EXPECT_EQ(Exchange(R"({"id": )" + id + R"( ,"method":"interrupt"})"),
              std::vector<std::string>{R"({"id":)" + echoed + R"(,"result":{}})"})
        << id;
  }
}

// Shutdown makes HandleLine return false with or without an id, and params of any type are
// ignored. The final Exchange shows that the id-less shutdown wrote nothing and that the server
// still handles lines after returning false.
TEST_F(ProtocolTest, ShutdownEndsTheLoopAnsweringOnlyWithAnId) {
  EXPECT_FALSE(server_.HandleLine(R"({"id":9,"method":"shutdown","params":"ignored"})"));
  EXPECT_EQ(pipe_.NextLine(), R"({"id":9,"result":{}})");
  EXPECT_FALSE(server_.HandleLine(R"({"method":"shutdown"})"));
  EXPECT_EQ(Exchange(R"({"method":"interrupt"})"), std::vector<std::string>{});
}

// The input holds a request, a blank line, a shutdown and a third request. Serve stops at the
// shutdown and returns ok, so only the first two requests are answered and the blank line is
// skipped silently.
TEST_F(ProtocolTest, ServeReadsUntilEndOfInputOrShutdown) {
  TestPipe input;
  const std::string text = R"({"id":1,"method":"newSession","params":{"sessionId":"a"}})"
                           "\n\n"
                           R"({"id":2,"method":"shutdown"})"
                           "\n"
                           R"({"id":3,"method":"newSession"})";
  ASSERT_EQ(::write(input.write_fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Closing the write end lets the reader reach end of input after the last line.
  input.CloseWrite();
  LineReader reader(input.read_fd(), "input");
  ASSERT_TRUE(server_.Serve(reader).ok());
  EXPECT_EQ(pipe_.NextLine(), R"({"id":1,"result":{"sessionId":"a"}})");
  EXPECT_EQ(pipe_.NextLine(), R"({"id":2,"result":{}})");

  // A reader on descriptor -1 fails its first read, and Serve returns that failure with the
  // reader's name joined to the system message.
  LineReader broken(-1, "/dev/stdin");
  auto status = server_.Serve(broken);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "read /dev/stdin: bad file descriptor");
}

// With an agent builder that succeeds, the agent methods go past the
// initialize check.
class AgentTest : public ServerTest {
 protected:
  // The builder runs on each initialize whose params decode. Model "fail" returns an error and
  // leaves builds_ and last_ untouched; any other model counts a build and installs a new
  // FakeAgent. Because this builder checks nothing else, initialize succeeds here without
  // workspaceDir or model, so those required-field errors come from BuildAgent.
  AgentTest()
      : ServerTest([this](const InitializeParams& params) -> platform::Result<std::shared_ptr<const BuiltAgent>> {
          if (params.model == "fail") return platform::Error("shelltool: boom");
          ++builds_;
          last_ = std::make_shared<FakeAgent>(params.agent_name);
          return std::make_shared<const BuiltAgent>(BuiltAgent{.agent = last_, .session_root_dir = "/r"});
        }) {}

  // Runs one turn of session "s1" to its turnComplete; the user id it ran with.
  std::string TurnUserId() {
    // The run count is taken first, so a turn that never reached the agent yields an empty user id
    // rather than a stale one.
    size_t runs = last_->runs();
    // The request has no id, so the only line it writes is the turnComplete notification.
    EXPECT_TRUE(server_.HandleLine(R"({"method":"runTurn","params":{"sessionId":"s1","turnId":"u","prompt":"p"}})"));
    EXPECT_EQ(pipe_.NextLine(),
              R"({"method":"turnComplete","params":{"sessionId":"s1","status":"completed","turnId":"u"}})");
    return last_->runs() > runs ? last_->inputs().back()->metadata.user_id : "";
  }

  // Counts successful builds only.
  int builds_ = 0;
  std::shared_ptr<FakeAgent> last_;  // of the latest successful build
};

// < and > in the agent name are escaped in the answer. The id-less initialize still builds, which
// brings builds_ to 2, but writes nothing. A failed build's message goes out as -32602 and leaves
// the agent from the second build installed.
TEST_F(AgentTest, InitializeInstallsAndAFailureKeepsThePreviousAgent) {
  EXPECT_EQ(Exchange(R"({"id":1,"method":"initialize","params":{"agentName":"Kel <1>"}})"),
            std::vector<std::string>{R"({"id":1,"result":{"agentName":"Kel \u003c1\u003e","capabilities":)"
                                     R"({"sessionPersistence":true,"streaming":true,"toolInvocations":true}}})"});
  EXPECT_EQ(Exchange(R"({"method":"initialize"})"), std::vector<std::string>{});
  EXPECT_EQ(builds_, 2);
  EXPECT_EQ(Exchange(R"({"id":2,"method":"initialize","params":{"model":"fail"}})"),
            std::vector<std::string>{R"({"id":2,"error":{"code":-32602,"message":"shelltool: boom"}})"});
  // An agent is still installed: runTurn passes the initialize check.
  EXPECT_EQ(Exchange(R"({"id":3,"method":"runTurn","params":{"sessionId":"nope"}})"),
            std::vector<std::string>{R"({"id":3,"error":{"code":-32602,"message":"unknown session: nope"}})"});
}

// Every secret any initialize gave, a failed one's too, stays masked in every
// later answer, wherever the answer quotes it (here: an echoed id and an
// unknown method's name).
TEST_F(AgentTest, AnswersMaskTheSecretsOfEveryInitialize) {
  // Neither initialize has an id, so both are silent. The later request carries the keys in other
  // spellings: an escaped slash, the key without its surrounding spaces, and a percent-encoded
  // password. Each spelling is replaced by ***.
  Exchange(R"({"method":"initialize","params":{"apiKey":"sk-first/key-0001","baseURL":"https://u:gw-password-1@h/"}})");
  Exchange(R"({"method":"initialize","params":{"model":"fail","webSearchKey":" fc-second-key-0002 "}})");
  EXPECT_EQ(Exchange(R"({"id":"sk-first\/key-0001","method":"fc-second-key-0002 gw%2Dpassword-1"})"),
            std::vector<std::string>{R"({"id":"***","error":{"code":-32601,"message":"unknown method: *** ***"}})"});
}

// Turns of s1 use the user id of the latest initialize; an empty or all-white-space userId falls
// back to the default.
TEST_F(AgentTest, UserIdIsLumoraUnlessGivenAndLaterInitializesServeLaterTurns) {
  Exchange(R"({"method":"newSession","params":{"sessionId":"s1"}})");
  Exchange(R"({"method":"initialize","params":{"userId":""}})");
  EXPECT_EQ(TurnUserId(), "lumora");
  Exchange(R"({"method":"initialize","params":{"userId":" u2 "}})");
  EXPECT_EQ(TurnUserId(), "u2");  // trimmed once, when the params are decoded
  Exchange(R"({"method":"initialize","params":{"userId":" \t"}})");
  EXPECT_EQ(TurnUserId(), "lumora");
}

// A turn begun directly on the session makes runTurn refuse with -32600. In the loop, each runTurn
// writes its empty result before turnComplete, and the session is idle again by then, so the
// second turn is accepted.
TEST_F(AgentTest, RunTurnChecksTheSessionAnswersFirstAndEndsEveryTurn) {
  Exchange(R"({"method":"initialize"})");
  Exchange(R"({"method":"newSession","params":{"sessionId":"s1"}})");
  auto session = server_.sessions().Get("s1");
  ASSERT_TRUE(session->BeginTurn().has_value());
  EXPECT_EQ(
      Exchange(R"({"id":2,"method":"runTurn","params":{"sessionId":"s1","turnId":"t"}})"),
      std::vector<std::string>{R"({"id":2,"error":{"code":-32600,"message":"session already has a running turn"}})"});
  // Ending by hand frees the session for the loop below.
  session->EndTurn();

  // Right after turnComplete the next turn is accepted.
  for (const char* turn : {"t1", "t2"}) {
    ASSERT_TRUE(server_.HandleLine(std::string(R"({"id":3,"method":"runTurn","params":{"sessionId":"s1","turnId":")") +
                                   turn + R"(","prompt":"hi"}})"));
    EXPECT_EQ(pipe_.NextLine(), R"({"id":3,"result":{}})");
    EXPECT_EQ(pipe_.NextLine(),
              std::string(R"({"method":"turnComplete","params":{"sessionId":"s1","status":"completed",)"
                          R"("turnId":")") +
                  turn + R"("}})");
    EXPECT_FALSE(session->running());
  }
}

// getHistory against the files of a real agent's session root.
class HistoryTest : public ServerTest {
 protected:
  // The temporary directory is given as workspaceDir, and the real BuildAgent is used; history is
  // read from session/<id>/current.jsonl under it.
  void SetUp() override {
    Exchange(R"({"method":"initialize","params":{"model":"m","workspaceDir":")" + root_.path() + R"("}})");
  }
  std::vector<std::string> History(const std::string& session) {
    return Exchange(R"({"id":1,"method":"getHistory","params":{"sessionId":")" + session + R"("}})");
  }

  platform::testing::TempDir root_;
};

// getHistory reads any session folder by id without a newSession. Blank lines are skipped and
// messages are joined as stored. A blank or absent file gives messages null rather than an empty
// array. An empty id and an id containing a NUL are refused with -32603.
TEST_F(HistoryTest, TranscriptsOfAnySessionWithoutNewSession) {
  const std::string user = R"({"role":"user","parts":[{"type":"text","data":{"text":"a\u003cb"}}]})";
  const std::string assistant =
      R"({"role":"assistant","parts":[{"type":"text","data":{"text":"ok"}}],"metadata":{"k":1}})";
  root_.WriteFile("session/kept/current.jsonl", user + "\n\n" + assistant + "\n");
  root_.WriteFile("session/blank/current.jsonl", " \n");
  // A valid line followed by a lone brace makes the whole request fail, not just the bad line.
  root_.WriteFile("session/broken/current.jsonl", user + "\n{\n");
  EXPECT_EQ(History("kept"),
            std::vector<std::string>{R"({"id":1,"result":{"messages":[)" + user + "," + assistant + "]}}"});
  EXPECT_EQ(History("blank"), std::vector<std::string>{R"({"id":1,"result":{"messages":null}})"});
  EXPECT_EQ(History("never"), std::vector<std::string>{R"({"id":1,"result":{"messages":null}})"});
  EXPECT_EQ(History(""),
            std::vector<std::string>{R"({"id":1,"error":{"code":-32603,"message":"session_id is required"}})"});
  // A NUL would cut the folder's name short: refused, as a turn of that
  // session is.
  EXPECT_EQ(History(R"(a\u0000b)"),
            std::vector<std::string>{
                R"({"id":1,"error":{"code":-32603,"message":"session_id must be a single path segment: a\u0000b"}})"});
  std::vector<std::string> broken = History("broken");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].rfind(R"({"id":1,"error":{"code":-32603,"message":"memory: unmarshal current.jsonl: )", 0), 0u)
      << broken[0];
  // Without an id, a successful getHistory writes nothing.
  EXPECT_EQ(Exchange(R"({"method":"getHistory","params":{"sessionId":"kept"}})"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvar_server
