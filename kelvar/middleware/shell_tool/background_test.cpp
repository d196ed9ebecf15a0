#include "kelvar/middleware/shell_tool/background.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvar/core/local_store.h"
#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/middleware/context_manager/tool_results.h"
#include "kelvar/middleware/shell_tool/session.h"
#include "kelvar/middleware/shell_tool/testing/tool_fixture.h"
#include "kelvar/runtime/contexts.h"
#include "platform/process/test_support.h"

namespace kelvar::middleware::shell_tool {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;  // members in the order the tool writes them
using testing::kGuard;
using testing::ShellToolTest;

class BackgroundTest : public ShellToolTest {
 protected:
  // Starts `command` in the background; its session id.
  std::string Start(const std::string& command, int timeout = 0) {
    core::ToolResult r = Call(json{{"action", "background"}, {"command", command}, {"timeout", timeout}});
    EXPECT_EQ(r.error, "");
    json answer = json::parse(r.result);
    std::string id = answer.value("sessionId", "");
    EXPECT_EQ(r.result, ojson({{"sessionId", id}, {"status", "running"}}).dump());
    EXPECT_EQ(r.metadata, json({{"cwd", RealWorkspace()}, {"session_id", id}}));
    return id;
  }

  core::ToolResult Act(const std::string& action, const std::string& id, const std::string& data = "") {
    return Call(json{{"action", action}, {"sessionId", id}, {"data", data}});
  }

  // Waits until the session has ended.
  void AwaitDone(const std::string& id) {
    auto session = tool_->sessions().Get(id);
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE((*session)->WaitDone(kGuard));
  }

  // The output drained by one read.
  std::string ReadOutput(const std::string& id) { return json::parse(Act("read", id).result).value("output", ""); }
};

TEST_F(BackgroundTest, PollAndReadReportStatusExitCodeAndOutput) {
  std::string id = Start("echo out; echo err >&2; exit 2");
  AwaitDone(id);
  EXPECT_EQ(Act("poll", id).result, ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", 2}}).dump());
  // Done means the output is all in: one read gets it.
  std::string output = ReadOutput(id);
  EXPECT_TRUE(output == "out\nerr\n" || output == "err\nout\n") << output;
  // Nothing new: no output member.
  EXPECT_EQ(Act("read", id).result, ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", 2}}).dump());

  // Exit status 0 shows no exitCode; text is escaped as the JSON writer does;
  // an id with blanks around it is found and echoed as given.
  std::string ok = Start("printf '<&>'");
  AwaitDone(ok);
  EXPECT_EQ(Act("read", " " + ok + " ").result,
            "{\"sessionId\":\" " + ok + " \",\"status\":\"done\",\"output\":\"\\u003c\\u0026\\u003e\"}");
}

TEST_F(BackgroundTest, WriteFeedsStandardInput) {
  std::string id = Start("read line; echo got:$line");
  EXPECT_EQ(Act("write", id, "hel").result, ojson({{"sessionId", id}, {"status", "running"}}).dump());
  EXPECT_EQ(Act("write", id).result, ojson({{"sessionId", id}, {"status", "running"}}).dump());
  EXPECT_EQ(Act("read", id).result, ojson({{"sessionId", id}, {"status", "running"}}).dump());  // no line yet
  Act("write", id, "lo\n");
  AwaitDone(id);
  EXPECT_EQ(ReadOutput(id), "got:hello\n");
  EXPECT_EQ(Act("write", id, "more\n").error, "shell_exec: failed to write to session: session already completed");
}

TEST_F(BackgroundTest, KillListAndLookupErrors) {
  EXPECT_EQ(CallText(R"({"action":"list"})").result, "{}");
  std::string id = Start("sleep 30");
  json listed = json::parse(CallText(R"({"action":"list"})").result)["sessions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["command"], "sleep 30");
  EXPECT_EQ(listed[0]["status"], "running");
  EXPECT_FALSE(listed[0].contains("exit_code"));
  pid_t pid = listed[0]["pid"];
  EXPECT_GT(listed[0]["started_at"].get<int64_t>(), 0);

  EXPECT_EQ(Act("kill", id).result, ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", -1}}).dump());
  // Killed and reaped by the session's waiter: no zombie stays.
  EXPECT_TRUE(platform::process::testing::Ended(pid, /*allow_zombie=*/false));
  EXPECT_EQ(Act("poll", id).error, "shell_exec: session not found: " + id);
  EXPECT_EQ(CallText(R"({"action":"list"})").result, "{}");

  std::string ended = Start("exit 3");
  AwaitDone(ended);
  EXPECT_EQ(Act("kill", ended).error, "shell_exec: process already exited with code 3");
  json again = json::parse(CallText(R"({"action":"list"})").result)["sessions"];
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["exit_code"], 3);

  for (const char* action : {"poll", "read", "write", "kill"}) {
    EXPECT_EQ(Act(action, "  ").error, "shell_exec: sessionId is required") << action;
    EXPECT_EQ(Act(action, " nope ").error, "shell_exec: session not found: nope") << action;
  }
}

TEST_F(BackgroundTest, TimeoutFiresAfterTheCallReturned) {
  // RUN with background true is a background start; the call is back at once.
  core::ToolResult r = Call(json{{"action", " RUN "},
                                 {"background", true},
                                 {"command", "echo $$ > pid.tmp && mv pid.tmp pid; sleep 30"},
                                 {"timeout", 1}});
  std::string id = json::parse(r.result).value("sessionId", "");
  ASSERT_FALSE(id.empty()) << r.error;
  std::string pid = AwaitFile("pid");
  ASSERT_FALSE(pid.empty());
  AwaitDone(id);
  EXPECT_EQ(
      Act("read", id).result,
      ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", -1}, {"output", "\n[Command timed out after 1s]\n"}})
          .dump());
  EXPECT_TRUE(platform::process::testing::Ended(std::stoi(pid), /*allow_zombie=*/false));
}

TEST_F(BackgroundTest, SessionOutlivesTheCallContext) {
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  core::ToolResult r = Call(json{{"action", "background"}, {"command", "read x; echo got:$x"}}, ctx);
  cancel();
  std::string id = json::parse(r.result).value("sessionId", "");
  EXPECT_EQ(json::parse(Act("poll", id).result)["status"], "running");
  Act("write", id, "late\n");
  AwaitDone(id);
  EXPECT_EQ(ReadOutput(id), "got:late\n");
}

// A read takes from the buffer only what reaches the model whole: every
// answer passes the context manager's cut (default limits, two reads to a
// step) untouched, says how much is still waiting, and the reads together
// give all of the output in order. The text is heavy in what JSON escaping
// widens six-fold and in characters of several bytes, which a cut must not
// split.
TEST_F(BackgroundTest, ReadsTakeOnlyWhatTheModelIsShown) {
  std::string text;
  for (int line = 0; text.size() < 300000; ++line) {
    text += std::to_string(line) + " <&>\x01 caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xE2\x80\xA8 \"q\" \\ \t" +
            std::string(line % 7, '<') + "\n";
  }
  workspace_.WriteFile("big.txt", text);
  std::string id = Start("cat big.txt");
  AwaitDone(id);

  const context_manager::Config cfg = context_manager::NormalizeConfig({});
  runtime::RunContext run;
  run.local = std::make_shared<core::MapLocalStore>();
  runtime::StepContext step;
  step.run_context = &run;
  std::string got;
  for (int reads = 0;; ++reads) {
    ASSERT_LT(reads, 1000) << "no progress";
    step.step.index = reads / 2;
    runtime::ToolContext tc;
    tc.step_context = &step;
    tc.call = core::ToolCall{.id = "r" + std::to_string(reads), .name = "shell_exec"};
    tc.result = Act("read", id);
    const std::string answer_text = tc.result->result;
    context_manager::LimitToolResult(cfg, tc);
    ASSERT_EQ(tc.result->metadata.value("context_truncated", true), false) << "read " << reads;
    ASSERT_EQ(tc.result->result, answer_text);

    json answer = json::parse(answer_text);
    got += answer.value("output", "");
    if (got.size() == text.size()) {
      EXPECT_FALSE(answer.contains("note")) << answer_text.substr(0, 200);
      break;
    }
    ASSERT_EQ(answer.value("note", ""),
              std::to_string(text.size() - got.size()) + " more bytes of output are waiting; read again for them");
  }
  EXPECT_EQ(got, text);
}

// Everything unread, whatever its size.
std::string ReadAll(ShellSession& session) {
  return session.Read(SIZE_MAX, [](std::string_view, size_t) { return true; }).text;
}

TEST(ShellSessionTest, OutputLimitAndSingleMarker) {
  ShellSession session("s", "cmd", 10);
  session.AppendOutput("aaaaaa");
  session.AppendOutput("bbbbbb");
  session.AppendOutput("cc");
  EXPECT_EQ(ReadAll(session), "aaaaaabbbb" + std::string(kTruncationMarker));
  EXPECT_EQ(ReadAll(session), "");
  session.AppendOutput("0123456789xyz");  // room again after the read, but no second marker
  EXPECT_EQ(ReadAll(session), "0123456789");
}

TEST(ShellSessionTest, CleanupCountsAgeFromTheEnd) {
  auto created = SessionTable::Create();
  ASSERT_TRUE(created.ok());
  auto table = *created;
  auto done = std::make_shared<ShellSession>("done", "true", 0);
  auto running = std::make_shared<ShellSession>("running", "sleep", 0);
  table->Add(done);
  table->Add(running);
  done->MarkDone(0);
  const int64_t ended = done->EndedAt();
  EXPECT_EQ(table->CleanupDoneOlderThan(std::chrono::minutes(30), ended + 30 * 60), 0u);
  EXPECT_EQ(table->List().size(), 2u);
  EXPECT_EQ(table->CleanupDoneOlderThan(std::chrono::minutes(30), ended + 30 * 60 + 1), 1u);
  EXPECT_FALSE(table->Get("done").ok());
  EXPECT_EQ(table->Get("nope").error().text(), "session not found");
  EXPECT_EQ(table->CleanupDoneOlderThan(std::chrono::minutes(30), ended + 24 * 3600), 0u);  // running stays
  EXPECT_TRUE(table->Get("running").ok());
}

}  // namespace
}  // namespace kelvar::middleware::shell_tool
