// Drives the built kelvar-server through turns in which a fake model on
// 127.0.0.1 uses background shell sessions the way a careless or hostile
// model would: three reads in one step over more output than the step's
// budget of tool results holds, a character whose bytes arrive apart, a write
// to a process that never reads, a command the shell leaves running in the
// background, and a session started while the server is exiting.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/process_state.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers
using platform::process::testing::Ended;
using platform::process::testing::kGuard;
using platform::testing::FakeStream;
using platform::testing::RecordedRequest;

// What the context manager puts before the preview of a result it cut.
constexpr char kCutHeader[] = "[Tool result truncated; full content was not persisted]\n\nPreview:\n";

FakeStream ShellCall(const std::string& id, const json& args) {
  return ChatToolCallsAnswer({{id, "shell_exec", args.dump()}});
}

// The answers to the calls of the model's last step, by call id.
std::map<std::string, std::string> StepAnswers(const RecordedRequest& request) {
  std::map<std::string, std::string> answers;
  json messages = Parse(request.body)["messages"];
  for (auto it = messages.rbegin(); it != messages.rend() && it->value("role", "") == "tool"; ++it) {
    answers[it->value("tool_call_id", "")] = (*it)["content"].is_string() ? (*it)["content"].get<std::string>() : "";
  }
  return answers;
}

// The answer JSON of a shell call as the model saw it; `cut` tells whether
// the context manager put its preview in its place. A preview that holds
// only the start of the answer is no JSON: a discarded value.
json ShownAnswer(std::string content, bool* cut = nullptr) {
  const bool was_cut = content.starts_with(kCutHeader);
  if (was_cut) content.erase(0, std::string_view(kCutHeader).size());
  if (cut != nullptr) *cut = was_cut;
  return was_cut ? json::parse(content, nullptr, /*allow_exceptions=*/false) : Parse(content);
}

class ShellBackgroundE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["maxSteps"] = 10000;  // the models below read and poll until they are done
    Initialize(params);
  }

  // Sends runTurn on an open `session` and reads its answer.
  void StartTurn(const std::string& session, const std::string& prompt) {
    EXPECT_EQ(Request({{"id", "turn"},
                       {"method", "runTurn"},
                       {"params", {{"sessionId", session}, {"turnId", "t-" + prompt}, {"prompt", prompt}}}}),
              json({{"id", "turn"}, {"result", json::object()}}));
  }

  // Reads notifications up to the first event of `type`; false when none
  // comes.
  bool AwaitEvent(const std::string& type) {
    while (auto line = server_->ReadLine(kLineTimeout)) {
      if (EventType(Parse(*line)) == type) return true;
    }
    return false;
  }

  // Reads lines up to turnComplete and the answer to the request with id
  // `answer_id` (sent during the turn), whichever order they come in; the
  // turn's status.
  std::string AwaitTurnEnd(const std::string& answer_id) {
    std::string status;
    bool answered = false;
    while (status.empty() || !answered) {
      auto line = server_->ReadLine(kLineTimeout);
      if (!line) break;
      json note = Parse(*line);
      if (note.value("method", "") == "turnComplete") status = note["params"].value("status", "");
      answered = answered || note.value("id", "") == answer_id;
    }
    return status;
  }
};

// Three sessions hold more output than a step's tool results may carry
// (100,000 bytes), and the model reads all three in every step. What the
// budget has no room for stays in the sessions for the next step: every
// byte reaches the model, in order, and no answer with output is cut.
TEST_F(ShellBackgroundE2E, ReadsSharingAStepLoseNothingToTheBudget) {
  constexpr int kSessions = 3;
  std::vector<std::string> expected(kSessions);
  for (int s = 0; s < kSessions; ++s) {
    for (int line = 0; expected[s].size() < 60000; ++line) {
      expected[s] += "session " + std::to_string(s) + " line " + std::to_string(line) + "\n";
    }
    workspace_.WriteFile("out" + std::to_string(s) + ".txt", expected[s]);
  }
  std::mutex mu;
  std::vector<std::string> ids(kSessions);
  std::vector<std::string> got(kSessions);
  std::vector<bool> written(kSessions, false);
  std::vector<bool> finished(kSessions, false);
  int steps = 0;
  bool output_cut = false;
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<ChatToolCall> calls;
    if (++steps == 1) {
      for (int s = 0; s < kSessions; ++s) {
        json args = {{"action", "background"}, {"command", "cat out" + std::to_string(s) + ".txt"}};
        calls.push_back({"b" + std::to_string(s), "shell_exec", args.dump()});
      }
      return ChatToolCallsAnswer(calls);
    }
    for (const auto& [call, content] : StepAnswers(request)) {
      const int s = call.back() - '0';
      bool cut = false;
      json answer = ShownAnswer(content, &cut);
      if (answer.is_discarded()) {
        output_cut = true;  // only an answer with output is that long
        continue;
      }
      if (call.front() == 'b') {
        ids[s] = answer.value("sessionId", "");
      } else if (call.front() == 'p') {
        written[s] = answer.value("status", "") == "done";
      } else {
        output_cut = output_cut || (cut && answer.contains("output"));
        got[s] += answer.value("output", "");
        finished[s] = answer.value("status", "") == "done" && !answer.contains("output") && !answer.contains("note");
      }
    }
    if (finished == std::vector<bool>(kSessions, true)) return ChatTextAnswer("Read them all");
    // Polls until every session's output is all in, so that the reads of
    // one step find more than the step may carry.
    const bool all_written = written == std::vector<bool>(kSessions, true);
    for (int s = 0; s < kSessions; ++s) {
      json args = {{"action", all_written ? "read" : "poll"}, {"sessionId", ids[s]}};
      const std::string id = (all_written ? "r" : "p") + std::to_string(steps) + "-" + std::to_string(s);
      calls.push_back({id, "shell_exec", args.dump()});
    }
    return ChatToolCallsAnswer(calls);
  });
  Turn turn = OpenAndRun("newSession", "s1", "read");
  ASSERT_EQ(turn.status, "completed") << server_->Stderr();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_FALSE(output_cut);
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(got[s].size(), expected[s].size()) << s;
    EXPECT_TRUE(got[s] == expected[s]) << s;
  }
}

// A character whose bytes the command writes apart reaches the model whole:
// a read between the pieces leaves its first bytes in the session. A run's
// output is cut before such a character, not through it.
TEST_F(ShellBackgroundE2E, CharacterSplitAcrossWritesReachesTheModelWhole) {
  std::mutex mu;
  std::string id;
  std::vector<std::string> outputs;
  bool done = false;
  bool ran = false;
  int reads = 0;  // call ids are unique in a conversation
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    std::map<std::string, std::string> answers = StepAnswers(request);
    if (answers.empty()) {
      return ShellCall("bg", {{"action", "background"},
                              {"command",
                               "printf 'a\\342\\202'; while [ ! -e go ]; do sleep 0.01; done; "
                               "printf '\\254\\n'"}});
    }
    if (answers.contains("run")) return ChatTextAnswer("Done");
    json answer = ShownAnswer(answers.begin()->second);
    if (answers.contains("bg")) id = answer.value("sessionId", "");
    if (std::string output = answer.value("output", ""); !output.empty()) {
      outputs.push_back(output);
      // The rest of the character is written only once the model has read
      // its first part.
      if (outputs.size() == 1) workspace_.WriteFile("go", "");
    }
    done = answer.value("status", "") == "done" && !answer.contains("output");
    if (done && !ran) {
      ran = true;
      return ShellCall("run", {{"action", "run"}, {"command", "printf 'x%.0s' $(seq 9999); printf '\\342\\202\\254'"}});
    }
    return ShellCall("r" + std::to_string(++reads), {{"action", "read"}, {"sessionId", id}});
  });
  Turn turn = OpenAndRun("newSession", "s1", "read");
  ASSERT_EQ(turn.status, "completed") << server_->Stderr();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], "a");
  EXPECT_EQ(outputs[1], "\xE2\x82\xAC\n");
  std::vector<json> results = turn.Data("tool_result");
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().value("result", ""), std::string(9999, 'x') + "\n... (truncated, 3 more bytes)");
  // No U+FFFD reached the model, in either of the forms JSON gives it.
  bool replaced = false;
  for (const RecordedRequest& request : model_.requests()) {
    replaced = replaced || request.body.find("\xEF\xBF\xBD") != std::string::npos ||
               request.body.find("\\ufffd") != std::string::npos;
  }
  EXPECT_FALSE(replaced);
}

// A process that never reads its input cannot hold a write, nor the turns
// behind it: the write answers after its deadline with what got through, an
// interrupt ends a write at once, and the next turn runs.
TEST_F(ShellBackgroundE2E, WriteToAProcessThatDoesNotReadHoldsNoTurn) {
  const std::string mib(1 << 20, 'x');
  std::mutex mu;
  std::string id;
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    std::map<std::string, std::string> answers = StepAnswers(request);
    json last = Parse(request.body)["messages"].back();
    if (answers.empty()) {
      std::string prompt = last["content"][0].value("text", "");
      if (prompt == "start") return ShellCall("bg", {{"action", "background"}, {"command", "exec sleep 1000"}});
      if (prompt == "check") return ShellCall("poll", {{"action", "poll"}, {"sessionId", id}});
      return ShellCall(prompt, {{"action", "write"}, {"sessionId", id}, {"data", mib}});
    }
    if (answers.contains("bg")) {
      id = ShownAnswer(answers["bg"]).value("sessionId", "");
      return ShellCall("write", {{"action", "write"}, {"sessionId", id}, {"data", mib}});
    }
    return ChatTextAnswer("ok");
  });
  Turn first = OpenAndRun("newSession", "s1", "start");
  ASSERT_EQ(first.status, "completed") << server_->Stderr();
  std::vector<json> errors = first.Data("tool_error");
  ASSERT_EQ(errors.size(), 1u) << json(first.events).dump().substr(0, 2000);
  const std::string error = errors[0].value("error", "");
  const std::string prefix = "shell_exec: failed to write to session: write deadline of 5s passed (";
  ASSERT_TRUE(error.starts_with(prefix)) << error;
  EXPECT_TRUE(error.ends_with(" of 1048576 bytes written)")) << error;
  EXPECT_GT(std::stoul(error.substr(prefix.size())), 0u) << error;

  // A write under way when the turn is interrupted ends with it.
  StartTurn("s1", "stuck");
  ASSERT_TRUE(AwaitEvent("tool_start")) << server_->Stderr();
  server_->WriteLine(json({{"id", "stop"}, {"method", "interrupt"}, {"params", {{"sessionId", "s1"}}}}).dump());
  EXPECT_EQ(AwaitTurnEnd("stop"), "interrupted") << server_->Stderr();

  Turn next = OpenAndRun("resumeSession", "s1", "check");
  ASSERT_EQ(next.status, "completed") << server_->Stderr();
  std::vector<json> polled = next.Data("tool_result");
  ASSERT_EQ(polled.size(), 1u);
  std::string started_id;
  {
    // Written by the handler on the fake model's thread.
    std::lock_guard<std::mutex> lock(mu);
    started_id = id;
  }
  EXPECT_EQ(ShownAnswer(polled[0].value("result", "")), json({{"sessionId", started_id}, {"status", "running"}}));
  // Its exit ends the session's sleep.
  EXPECT_EQ(Request({{"id", "bye"}, {"method", "shutdown"}}), json({{"id", "bye"}, {"result", json::object()}}));
  EXPECT_TRUE(server_->Wait(kLineTimeout).has_value()) << server_->Stderr();
}

// A command the shell starts in the background and leaves behind keeps its
// session running: list says so, kill ends it, and so does the server's
// exit.
TEST_F(ShellBackgroundE2E, CommandLeftInTheGroupKeepsTheSessionRunning) {
  const std::string command = "sleep 1000 > /dev/null 2>&1 & echo $$ $! > pids.tmp && mv pids.tmp pids; echo started";
  std::mutex mu;
  std::string id;
  json listed;
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu);
    std::map<std::string, std::string> answers = StepAnswers(request);
    json last = Parse(request.body)["messages"].back();
    if (answers.empty()) {
      std::string prompt = last["content"][0].value("text", "");
      if (prompt == "start") return ShellCall("bg", {{"action", "background"}, {"command", command}});
      return ShellCall("list", {{"action", "list"}});
    }
    if (answers.contains("bg")) id = ShownAnswer(answers["bg"]).value("sessionId", "");
    if (answers.contains("list")) {
      listed = ShownAnswer(answers["list"]);
      return ShellCall("kill", {{"action", "kill"}, {"sessionId", id}});
    }
    return ChatTextAnswer("ok");
  });
  auto start = [&](const std::string& session) -> std::pair<pid_t, pid_t> {
    Turn turn = OpenAndRun("newSession", session, "start");
    EXPECT_EQ(turn.status, "completed") << server_->Stderr();
    std::istringstream pids(AwaitFile("pids"));
    workspace_.WriteFile("pids", "");
    pid_t shell = 0;
    pid_t sleeper = 0;
    pids >> shell >> sleeper;
    // The shell has exited and been reaped; its sleep is left in its group.
    EXPECT_TRUE(Ended(shell, /*allow_zombie=*/false)) << shell;
    EXPECT_EQ(::kill(sleeper, 0), 0) << sleeper;
    return {shell, sleeper};
  };

  auto [shell, sleeper] = start("s1");
  Turn listing = OpenAndRun("resumeSession", "s1", "list");
  ASSERT_EQ(listing.status, "completed") << server_->Stderr();
  std::string started_id;
  {
    // The handler runs on the fake model's thread: what it saw is read
    // under its lock.
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(listed["sessions"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["sessions"][0].value("status", ""), "running");
    EXPECT_EQ(listed["sessions"][0].value("pid", 0), shell);
    started_id = id;
  }
  std::vector<json> killed = listing.Data("tool_result");
  ASSERT_EQ(killed.size(), 2u);
  EXPECT_EQ(ShownAnswer(killed[1].value("result", "")),
            json({{"sessionId", started_id}, {"status", "done"}, {"exitCode", -1}}));
  EXPECT_TRUE(Ended(sleeper, /*allow_zombie=*/true));

  auto [second_shell, second_sleeper] = start("s2");
  EXPECT_EQ(Request({{"id", "bye"}, {"method", "shutdown"}}), json({{"id", "bye"}, {"result", json::object()}}));
  EXPECT_TRUE(server_->Wait(kLineTimeout).has_value()) << server_->Stderr();
  EXPECT_TRUE(Ended(second_sleeper, /*allow_zombie=*/true));
  // The handler's last writes (the second start) are over before what it
  // wrote is destroyed.
  std::lock_guard<std::mutex> lock(mu);
}

// A session the model starts while the server is ending the sessions of
// others (during their grace after SIGTERM) does not outlive the server:
// once the exit has begun, no session starts.
TEST_F(ShellBackgroundE2E, NoSessionStartsOnceTheExitHasBegun) {
  std::mutex mu;
  int requests = 0;
  model_.Handle("POST", kChatPath, [&](const RecordedRequest& request) -> platform::testing::FakeReply {
    int n = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      n = ++requests;
    }
    std::map<std::string, std::string> answers = StepAnswers(request);
    if (n == 1) {
      // Catches SIGTERM and goes on, so the exit waits out its grace.
      return ShellCall("a", {{"action", "background"},
                             {"command",
                              "trap 'echo x > termed' TERM; echo ready > ready.tmp && mv ready.tmp ready; "
                              "while :; do sleep 0.05; done"}});
    }
    if (!answers.empty() || n != 3) return ChatTextAnswer("ok");
    // The second session's turn asks for its command only once the exit has
    // begun (the first session got SIGTERM).
    (void)AwaitFile("termed");
    return ShellCall("b", {{"action", "background"}, {"command", "echo $$ > b.tmp && mv b.tmp b; exec sleep 1000"}});
  });
  Turn first = OpenAndRun("newSession", "s1", "first");
  ASSERT_EQ(first.status, "completed") << server_->Stderr();
  ASSERT_FALSE(AwaitFile("ready").empty());

  Request({{"id", "open"}, {"method", "newSession"}, {"params", {{"sessionId", "s2"}}}});
  StartTurn("s2", "second");
  // The turn is waiting for the model, which answers once the exit is under
  // way.
  ASSERT_TRUE(model_.WaitForRequests(3, kGuard));
  server_->WriteLine(json({{"id", "bye"}, {"method", "shutdown"}}).dump());
  EXPECT_TRUE(server_->Wait(kLineTimeout).has_value()) << server_->Stderr();
  EXPECT_FALSE(workspace_.ReadFile("termed").empty());
  const std::string started = workspace_.ReadFile("b");
  EXPECT_EQ(started, "");
  if (!started.empty()) {
    EXPECT_TRUE(Ended(std::stoi(started), /*allow_zombie=*/true));
  }
  // The handler's count is written under the lock; taking it orders those
  // writes before the count goes.
  std::lock_guard<std::mutex> lock(mu);
}

}  // namespace
}  // namespace kelvar_server
