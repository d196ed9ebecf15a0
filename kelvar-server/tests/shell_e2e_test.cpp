// Drives the built kelvar-server through turns in which a fake model on
// 127.0.0.1 uses the shell tool: a command's output reaching the model, a
// background session that outlives the turn that started it and is read in
// the next one, and an interrupt during a long command, after which the
// command's process group is gone by the time the turn is reported
// interrupted.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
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
using platform::testing::FakeStream;

// A streamed answer that calls shell_exec with `args`.
FakeStream ShellCall(const std::string& id, const json& args) {
  return ChatToolCallsAnswer({{id, "shell_exec", args.dump()}});
}

class ShellE2E : public HostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Launch());
    json params = InitializeParams();
    params["maxSteps"] = 10000;  // the model below polls a session until it is done
    Initialize(params);
  }

  // The content of the last message of the i-th model request.
  std::string LastContent(size_t i) const {
    json content = SentMessages(i).back()["content"];
    return content.is_string() ? content.get<std::string>() : "";
  }
};

TEST_F(ShellE2E, CommandOutputReachesTheModel) {
  model_.Enqueue("POST", kChatPath, ShellCall("c1", {{"action", "run"}, {"command", "echo hello; exit 4"}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("It failed"));
  Turn turn = OpenAndRun("newSession", "s1", "greet");
  ASSERT_EQ(turn.status, "completed");
  std::vector<json> errors = turn.Data("tool_error");
  ASSERT_EQ(errors.size(), 1u) << json(turn.events).dump();
  EXPECT_EQ(errors[0].value("error", ""), "hello\n\n[Command exited with code 4]");

  ASSERT_EQ(model_.request_count(), 2u);
  json answer = SentMessages(1).back();
  EXPECT_EQ(answer.value("role", ""), "tool");
  EXPECT_EQ(answer.value("tool_call_id", ""), "c1");
  EXPECT_NE(answer.value("content", "").find("hello\n\n[Command exited with code 4]"), std::string::npos)
      << answer.dump();

  // Offered to the model with its schema.
  bool offered = false;
  const json tools = Parse(model_.request(0).body)["tools"];
  for (const json& t : tools) {
    if (t["function"].value("name", "") != "shell_exec") continue;
    offered = true;
    EXPECT_EQ(t["function"]["parameters"]["required"], json::array({"action"}));
  }
  EXPECT_TRUE(offered);
}

TEST_F(ShellE2E, BackgroundSessionStartedInOneTurnIsReadInTheNext) {
  model_.Enqueue("POST", kChatPath,
                 ShellCall("c1", {{"action", "background"}, {"command", "read line; echo got:$line"}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("Started"));
  Turn first = OpenAndRun("newSession", "s1", "start");
  ASSERT_EQ(first.status, "completed");
  std::vector<json> started = first.Data("tool_result");
  ASSERT_EQ(started.size(), 1u) << json(first.events).dump();
  const std::string id = Parse(started[0].value("result", "")).value("sessionId", "");
  ASSERT_FALSE(id.empty());

  // The next turn feeds the session and polls it until it is done, then
  // reads it, as a model would.
  std::atomic<int> calls{0};
  model_.Handle("POST", kChatPath, [&](const platform::testing::RecordedRequest& request) {
    json last = Parse(request.body)["messages"].back();
    std::string content = last["content"].is_string() ? last["content"].get<std::string>() : "";
    std::string call = "n" + std::to_string(++calls);
    if (last.value("role", "") == "user") {
      return ShellCall(call, {{"action", "write"}, {"sessionId", id}, {"data", "hi\n"}});
    }
    if (content.find("\"output\"") != std::string::npos) return ChatTextAnswer("Read it");
    const char* action = content.find("\"done\"") != std::string::npos ? "read" : "poll";
    return ShellCall(call, {{"action", action}, {"sessionId", id}});
  });
  Turn second = OpenAndRun("resumeSession", "s1", "read");
  ASSERT_EQ(second.status, "completed") << json(second.events).dump();
  std::vector<json> results = second.Data("tool_result");
  ASSERT_GE(results.size(), 2u) << json(second.events).dump();
  // The write went through, so the session was still running when the new
  // turn wrote to it. Its answer tells the status after the write, and the
  // shell may have read the line and exited by then: "done" is as true as
  // "running" there, and then the model reads at once.
  const json wrote = Parse(results.front().value("result", ""));
  EXPECT_EQ(wrote.value("sessionId", ""), id);
  EXPECT_TRUE(wrote.value("status", "") == "running" || wrote.value("status", "") == "done") << wrote.dump();
  EXPECT_EQ(wrote.size(), 2u) << wrote.dump();
  const json read = {{"sessionId", id}, {"status", "done"}, {"output", "got:hi\n"}};
  EXPECT_EQ(Parse(results.back().value("result", "")), read);
  EXPECT_EQ(Parse(LastContent(model_.request_count() - 1)), read);
}

TEST_F(ShellE2E, InterruptDuringALongCommandLeavesNoProcessBehind) {
  model_.Enqueue("POST", kChatPath,
                 ShellCall("c1", {{"action", "run"},
                                  {"command", "sleep 1000 & echo $$ $! > pids.tmp && mv pids.tmp pids; wait"}}));
  model_.Respond("POST", kChatPath, ChatTextAnswer("unused"));
  Request({{"id", "open"}, {"method", "newSession"}, {"params", {{"sessionId", "s1"}}}});
  EXPECT_EQ(Request({{"id", "turn"},
                     {"method", "runTurn"},
                     {"params", {{"sessionId", "s1"}, {"turnId", "t1"}, {"prompt", "wait"}}}}),
            json({{"id", "turn"}, {"result", json::object()}}));
  // The turn has passed the command's start on to the host, and the command
  // is under way.
  bool tool_started = false;
  while (!tool_started) {
    auto line = server_->ReadLine(kLineTimeout);
    ASSERT_TRUE(line.has_value()) << server_->Stderr();
    tool_started = EventType(Parse(*line)) == "tool_start";
  }
  const std::string pids = AwaitFile("pids");
  ASSERT_FALSE(pids.empty()) << server_->Stderr();
  const pid_t shell = std::stoi(pids);
  const pid_t grandchild = std::stoi(pids.substr(pids.find(' ')));

  server_->WriteLine(json({{"id", "stop"}, {"method", "interrupt"}, {"params", {{"sessionId", "s1"}}}}).dump());
  std::string status;
  while (auto line = server_->ReadLine(kLineTimeout)) {
    json note = Parse(*line);
    if (note.value("method", "") != "turnComplete") continue;
    status = note["params"].value("status", "");
    // The shell is gone (killed and reaped) by now, not merely signalled.
    errno = 0;
    EXPECT_EQ(::kill(shell, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    break;
  }
  EXPECT_EQ(status, "interrupted") << server_->Stderr();
  // Its group was killed with it; the grandchild, now someone else's
  // orphan, is dead (at most a zombie its new parent has yet to reap).
  EXPECT_TRUE(platform::process::testing::Ended(grandchild, /*allow_zombie=*/true));
}

// A background session outlives turns but not the server: at shutdown and at
// the end of its input the server ends the session's whole process group,
// a member that ignores SIGTERM included (killed once the grace period is
// over), before it exits.
TEST_F(ShellE2E, BackgroundSessionsEndWithTheServer) {
  for (const std::string ending : {"shutdown", "end of input"}) {
    SCOPED_TRACE(ending);
    const std::string tag = ending == "shutdown" ? "a" : "b";
    ASSERT_NO_FATAL_FAILURE(Launch());
    Initialize(InitializeParams());
    model_.Enqueue("POST", kChatPath,
                   ShellCall("c1", {{"action", "background"},
                                    {"command",
                                     "sleep 1000 & a=$!; (trap '' TERM; exec sleep 1000) & b=$!; echo $$ $a $b > "
                                     "pids.tmp && mv pids.tmp pids-" +
                                         tag + "; wait"}}));
    model_.Enqueue("POST", kChatPath, ChatTextAnswer("Started"));
    Turn turn = OpenAndRun("newSession", "s-" + tag, "start");
    ASSERT_EQ(turn.status, "completed") << json(turn.events).dump();
    std::istringstream pids(AwaitFile("pids-" + tag));
    std::vector<pid_t> members;
    for (pid_t pid = 0; pids >> pid;) members.push_back(pid);
    ASSERT_EQ(members.size(), 3u) << server_->Stderr();
    for (pid_t pid : members) ASSERT_EQ(::kill(pid, 0), 0) << pid;

    if (ending == "shutdown") {
      EXPECT_EQ(Request({{"id", "bye"}, {"method", "shutdown"}}), json({{"id", "bye"}, {"result", json::object()}}));
    } else {
      server_->CloseStdin();
    }
    EXPECT_EQ(server_->Wait(kLineTimeout), 0) << server_->Stderr();
    // Whatever is left of them (a zombie of someone else's at most) is dead.
    for (pid_t pid : members) {
      EXPECT_TRUE(platform::process::testing::Ended(pid, /*allow_zombie=*/true)) << pid;
    }
  }
}

}  // namespace
}  // namespace kelvar_server
