// -----------------------------------------------------------------------------
// File: e2e_support.h
// -----------------------------------------------------------------------------
//
// What the end-to-end tests of kelvar-server share: a fixture that starts the
// built server against a fake model API on 127.0.0.1, sends it requests over
// its standard input and reads turns back to their turnComplete; the chunks
// of a streamed chat-completions answer; and messages in the forms the
// session files and the model requests hold them.
//
// Example:
//
//   class HelloE2E : public HostTest {
//    protected:
//     void SetUp() override {
//       ASSERT_NO_FATAL_FAILURE(Launch());
//       Initialize(InitializeParams());
//     }
//   };
//
//   TEST_F(HelloE2E, Answers) {
//     model_.Respond("POST", kChatPath, ChatTextAnswer("Hello"));
//     Turn turn = OpenAndRun("newSession", "s1", "hi");
//     EXPECT_EQ(turn.status, "completed");
//     EXPECT_EQ(SentMessages(0), json::array({WireSystem(kSystemPrompt), WireUser("hi")}));
//   }
//
// Helpers report what goes wrong as GoogleTest failures, with the server's
// standard error where it explains a missing line. For tests only.

#ifndef KELVAR_SERVER_TESTING_E2E_SUPPORT_H_
#define KELVAR_SERVER_TESTING_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace kelvar_server::e2e {

using nlohmann::json;

inline constexpr char kModel[] = "gpt-test";
inline constexpr char kSystemPrompt[] = "You are a test agent.";
inline constexpr char kChatPath[] = "/v1/chat/completions";
// Turns that wait out the model fallback's pauses take seconds; this only
// guards against a hang.
inline constexpr std::chrono::seconds kLineTimeout(60);

// `text` parsed; a discarded value and a non-fatal failure when it is not
// JSON.
json Parse(const std::string& text);

// The event type an output line carries; "" for any other line (a response,
// turnComplete, or text that did not parse).
std::string EventType(const json& line);

using platform::testing::ReadFile;

// Every line of the file at `path`, parsed; none when it cannot be read.
std::vector<json> JsonLines(const std::string& path);

// Today's local date as YYYYMMDD: the name of the day's archive file.
std::string Today();

// A chat-completions chunk of model kModel whose only choice carries `delta`,
// and `finish_reason` unless it is null.
json ChatChunk(json delta, json finish_reason = nullptr);

// The chunk without choices that reports 12 prompt, 3 completion and 15
// total tokens.
json ChatUsageChunk();

enum class ChatUsage { kNone, kReported };

// A streamed chat-completions answer: `text` in one assistant chunk, the
// finish reason "stop", the usage chunk when `usage` says so, and "[DONE]".
platform::testing::FakeStream ChatTextAnswer(const std::string& text, ChatUsage usage = ChatUsage::kNone);

// One tool call of a streamed answer: its id, the tool's name and the
// arguments as JSON text.
struct ChatToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};

// A streamed chat-completions answer that asks for `calls`, all in one step:
// one chunk per call, the finish reason "tool_calls", and "[DONE]".
platform::testing::FakeStream ChatToolCallsAnswer(const std::vector<ChatToolCall>& calls);

// A message of one text part as the transcripts and getHistory hold it.
json StoredText(const std::string& role, const std::string& text);

// Messages as the chat-completions request carries them.
json WireSystem(const std::string& text);
json WireUser(const std::string& text);
json WireAssistant(const std::string& text);

// The notifications of one turn.
struct Turn {
  std::vector<json> events;  // the "event" member of every event notification
  std::string status;        // of turnComplete

  // The type of every event, in order.
  std::vector<std::string> Types() const;
  // The data of every event of `type`.
  std::vector<json> Data(const std::string& type) const;
};

// A kelvar-server process started by the test, with a fake model, a
// workspace and a session root of its own. The fake model and the folders
// outlive every server the test starts; the last server is killed at the end
// of the test if it still runs.
class HostTest : public ::testing::Test {
 protected:
  // Starts a fresh server with `options` (its environment, say), asking the
  // one running before (if any) to shut down and waiting for it. Fails
  // fatally when the program cannot start.
  void Launch(const platform::testing::ProgramOptions& options = {});

  // The initialize params every test starts from: model kModel at the fake
  // model with key "test-key", prompt kSystemPrompt, the test's folders and
  // user "u1".
  json InitializeParams() const;

  // Sends initialize with `params` and fails fatally unless it succeeds; skips
  // the test when the server cannot build agents.
  void Initialize(const json& params);

  // Sends `request` and returns the next line parsed: the answer of a
  // request sent while no turn runs. An empty object and a non-fatal failure
  // when no line comes.
  json Request(const json& request);

  // Opens `session` with `open_method` (newSession or resumeSession), runs a
  // turn with `prompt` on it (turn id "t-<prompt>") and reads its
  // notifications up to turnComplete. A missing turnComplete is a non-fatal
  // failure; the turn then holds what came.
  Turn OpenAndRun(const std::string& open_method, const std::string& session, const std::string& prompt);

  // The "messages" of the i-th request the fake model received.
  json SentMessages(size_t i) const;

  // The text of workspace file `name` once it exists and is not empty; ""
  // when it does not appear within platform::process::testing::kGuard
  // (kelvar/testing/await_file.h).
  std::string AwaitFile(const std::string& name) const;

  platform::testing::FakeHttpServer model_;
  platform::testing::TempDir workspace_;
  platform::testing::TempDir sessions_;
  std::unique_ptr<platform::testing::ProgramSession> server_;
};

}  // namespace kelvar_server::e2e

#endif  // KELVAR_SERVER_TESTING_E2E_SUPPORT_H_
