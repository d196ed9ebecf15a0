#include "kelvar/middleware/shell_tool/background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvar/core/local_store.h"
#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/middleware/context_manager/tool_results.h"
#include "kelvar/middleware/shell_tool/read_order.h"
#include "kelvar/middleware/shell_tool/session.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/testing/shell_tool_fixture.h"
#include "kelvar/tool/result.h"
#include "kelvar/tool/result_refit.h"
#include "platform/testing/process_state.h"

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
    const auto give_up = std::chrono::steady_clock::now() + kGuard;
    while (!(*session)->IsDone()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "session " << id << " did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

// What a read takes from the buffer reaches the model whole and in order,
// however many reads of one session share a step: they run (here one after
// the other) and are then committed in call order through the context
// manager's cut, which makes each answer that would pass a limit fit the
// room left, giving the rest back for a later read. When several answers of
// a step are made shorter, what each gives back goes to its place in the
// output, not in front of what an earlier one gave back. The reads together
// give all of the output in order, and an answer says that output waits
// whenever it does, "done" or not. The text is heavy in what JSON escaping
// widens six-fold and in characters of several bytes, which a cut must not
// split.
TEST_F(BackgroundTest, ReadsTakeOnlyWhatTheModelIsShown) {
  struct Case {
    const char* name;
    size_t reads;           // per step
    int64_t max_chars = 0;  // the per-result limit; 0 for the default
    size_t bytes = 300000;  // of output, at least
  };
  const Case cases[] = {
      {.name = "the third read passes the step's budget", .reads = 3},
      {.name = "the third and the fourth pass it", .reads = 4},
      {.name = "reads pass the per-result limit, and a short one follows", .reads = 4, .max_chars = 30000},
      // The last read finds nothing and says "done"; the first gives back
      // most of what it took, which then waits.
      {.name = "a read that took nothing follows one that gives back", .reads = 3, .max_chars = 5000, .bytes = 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int line = 0; text.size() < c.bytes; ++line) {
      text += std::to_string(line) + " <&>\x01 caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xE2\x80\xA8 \"q\" \\ \t" +
              std::string(line % 7, '<') + "\n";
    }
    workspace_.WriteFile("big.txt", text);
    std::string id = Start("cat big.txt");
    AwaitDone(id);

    context_manager::Config limits;
    limits.tool_result_max_chars = c.max_chars;
    const context_manager::Config cfg = context_manager::NormalizeConfig(limits);
    runtime::RunContext run;
    run.local = std::make_shared<core::MapLocalStore>();
    auto board = tool::RefitBoard::Of(run.local.get());
    std::string got;
    bool more = true;
    for (int64_t index = 1; more; ++index) {
      ASSERT_LT(index, 100) << "no progress";
      runtime::StepContext step;
      step.run_context = &run;
      step.step.index = index;
      std::vector<runtime::ToolContext> calls(c.reads);
      size_t held = 0;  // output taken by the reads of the step not committed yet
      for (size_t i = 0; i < calls.size(); ++i) {
        calls[i].step_context = &step;
        calls[i].call = core::ToolCall{.id = "r" + std::to_string(i),
                                       .name = "shell_exec",
                                       .args_json = json({{"action", "read"}, {"sessionId", id}}).dump()};
        tool::Request request(calls[i].call, nullptr, nullptr, run.local, index, nullptr);
        calls[i].result = tool_->Invoke(platform::cancel::Background(), workspace_.path(), &request,
                                        platform::cancel::Background(), board);
        held += json::parse(calls[i].result->result).value("output", "").size();
      }
      more = false;
      for (runtime::ToolContext& tc : calls) {
        const std::string answered = tc.result->result;
        held -= json::parse(answered).value("output", "").size();
        context_manager::LimitToolResult(cfg, tc);
        const std::string shown = tc.result->result;
        // Never cut, not even when no room is left for an answer without
        // output: that one lost nothing.
        EXPECT_FALSE(tc.result->metadata.value("context_truncated", true)) << shown.substr(0, 200);
        json answer = json::parse(shown);
        got += answer.value("output", "");
        // An answer made shorter counts what is in the buffer then, which
        // lacks what later reads of the step hold.
        const size_t waiting = text.size() - got.size() - (shown == answered ? 0 : held);
        if (waiting == 0) {
          ASSERT_FALSE(answer.contains("note")) << shown.substr(0, 200);
        } else {
          more = true;
          ASSERT_EQ(answer.value("note", ""),
                    std::to_string(waiting) + " more bytes of output are waiting; read again for them");
        }
      }
    }
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
  }
}

// The reads of a step run at once, but those of one session take its
// output in call order: a read waits for the earlier reads of its session,
// not for those of others, and one whose call ends before its turn takes
// nothing.
TEST_F(BackgroundTest, ReadsOfAStepTakeOutputInCallOrder) {
  std::string text;
  for (int line = 0; text.size() < 120000; ++line) text += "line " + std::to_string(line) + "\n";
  workspace_.WriteFile("big.txt", text);
  std::string id = Start("cat big.txt");
  std::string other = Start("echo other");
  AwaitDone(id);
  AwaitDone(other);
  auto read = [&](const std::shared_ptr<ReadOrder>& order, const std::string& call_id, const std::string& session,
                  const platform::cancel::Context& ctx = platform::cancel::Background()) {
    tool::Request request;
    request.call = core::ToolCall{
        .id = call_id, .name = "shell_exec", .args_json = json({{"action", "read"}, {"sessionId", session}}).dump()};
    return tool_->Invoke(ctx, workspace_.path(), &request, platform::cancel::Background(), nullptr, order);
  };

  auto interrupted = std::make_shared<ReadOrder>(1);
  interrupted->Expect("r1", id);
  interrupted->Expect("r2", id);
  auto [ended, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  cancel();
  EXPECT_EQ(read(interrupted, "r2", id, ended).error, "shell_exec: failed to read from session: interrupted");

  auto order = std::make_shared<ReadOrder>(2);
  order->Expect("r1", id);
  order->Expect("o1", other);
  order->Expect("r2", id);  // noted trimmed, as the producer's hook notes it
  // The other session's read does not wait for r1, which has not come yet.
  EXPECT_EQ(json::parse(read(order, "o1", other).result).value("output", ""), "other\n");
  core::ToolResult second;
  std::thread later([&] { second = read(order, "r2", " " + id + " "); });
  core::ToolResult first = read(order, "r1", id);
  later.join();
  const std::string first_output = json::parse(first.result).value("output", "");
  const std::string second_output = json::parse(second.result).value("output", "");
  ASSERT_FALSE(first_output.empty()) << first.error;
  ASSERT_FALSE(second_output.empty()) << second.error;
  EXPECT_TRUE(text.starts_with(first_output + second_output)) << second_output.substr(0, 40);
}

// A character whose bytes arrive apart stays in the buffer until it is
// whole, so no read hands out half of it as U+FFFD.
TEST_F(BackgroundTest, CharacterSplitBetweenWritesArrivesWhole) {
  std::string id = Start("printf 'a\\342\\202'; while [ ! -e go ]; do sleep 0.01; done; printf '\\254\\n'");
  std::string first;
  for (auto give_up = std::chrono::steady_clock::now() + kGuard; first.empty();) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    first = ReadOutput(id);
  }
  EXPECT_EQ(first, "a");
  EXPECT_EQ(Act("read", id).result, ojson({{"sessionId", id}, {"status", "running"}}).dump());
  workspace_.WriteFile("go", "");
  AwaitDone(id);
  EXPECT_EQ(ReadOutput(id), "\xE2\x82\xAC\n");

  // A character left incomplete for good is handed out once the output has
  // ended, as the JSON writer shows invalid bytes: U+FFFD for each.
  std::string broken = Start("printf 'b\\342\\202'");
  AwaitDone(broken);
  EXPECT_EQ(ReadOutput(broken), "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A write gets a deadline: to a process that never reads, it answers once
// the deadline has passed, or at once when the call ends, with what got
// through; a later write is not held up.
TEST_F(BackgroundTest, WriteToAProcessThatDoesNotReadEnds) {
  std::string id = Start("exec sleep 1000");
  auto session = tool_->sessions().Get(id);
  ASSERT_TRUE(session.ok());
  const std::string mib(1 << 20, 'x');
  // The cause and the count of "shell_exec: failed to write to session:
  // <cause> (<count> of 1048576 bytes written)"; empty when the text has
  // another form.
  auto partial = [](const std::string& error) -> std::pair<std::string, std::string> {
    const std::string prefix = "shell_exec: failed to write to session: ";
    const std::string suffix = " of 1048576 bytes written)";
    const size_t open = error.rfind(" (");
    if (!error.starts_with(prefix) || !error.ends_with(suffix) || open == std::string::npos) return {};
    return {error.substr(prefix.size(), open - prefix.size()),
            error.substr(open + 2, error.size() - suffix.size() - open - 2)};
  };

  core::ToolResult timed = tool::MakeResult(nullptr, "shell_exec");
  WriteSession(platform::cancel::Background(), tool_->sessions(), id, mib, timed, std::chrono::milliseconds(50));
  auto [cause, count] = partial(timed.error);
  EXPECT_EQ(cause, "write deadline of 50ms passed") << timed.error;
  ASSERT_FALSE(count.empty()) << timed.error;
  EXPECT_GT(std::stoul(count), 0u);  // the pipe took what it holds
  EXPECT_LT(std::stoul(count), mib.size());

  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  cancel();
  core::ToolResult interrupted = tool::MakeResult(nullptr, "shell_exec");
  WriteSession(ctx, tool_->sessions(), id, mib, interrupted);
  EXPECT_EQ(partial(interrupted.error), std::make_pair(std::string("interrupted"), std::string("0")))
      << interrupted.error;  // nothing: the pipe is still full

  EXPECT_EQ(Act("kill", id).result, ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", -1}}).dump());
}

// A command the shell leaves running in the background keeps the session
// running after the shell has exited: list and poll say so, kill ends it,
// and only then is the session done.
TEST_F(BackgroundTest, SessionRunsWhileItsGroupHasMembers) {
  std::string id = Start("sleep 1000 > /dev/null 2>&1 & echo $$ $! > pids.tmp && mv pids.tmp pids; echo started");
  std::istringstream pids(AwaitFile("pids"));
  pid_t shell = 0;
  pid_t sleeper = 0;
  ASSERT_TRUE(pids >> shell >> sleeper);
  ASSERT_TRUE(platform::process::testing::Ended(shell, /*allow_zombie=*/false));
  EXPECT_EQ(Act("poll", id).result, ojson({{"sessionId", id}, {"status", "running"}}).dump());
  json listed = json::parse(CallText(R"({"action":"list"})").result)["sessions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "running");

  EXPECT_EQ(Act("kill", id).result, ojson({{"sessionId", id}, {"status", "done"}, {"exitCode", -1}}).dump());
  EXPECT_TRUE(platform::process::testing::Ended(sleeper, /*allow_zombie=*/true));

  // The time-out covers what is left in the group too. A starved machine may
  // reach the time-out before the shell has started the sleeper: then there is
  // nothing left to see, and the run is repeated with twice the time-out.
  for (int timeout = 1;; timeout *= 2) {
    ASSERT_LE(timeout, 64) << "the shell never started its background sleeper before the session's time-out";
    core::ToolResult r = Call(json{{"action", "background"},
                                   {"command", "sleep 1000 > /dev/null 2>&1 & echo $! > pid.tmp && mv pid.tmp pid"},
                                   {"timeout", timeout}});
    std::string timed = json::parse(r.result).value("sessionId", "");
    AwaitDone(timed);
    const std::string left = workspace_.ReadFile("pid");
    if (left.empty()) continue;
    const std::string ended = "\n[Command timed out after " + std::to_string(timeout) + "s]\n";
    EXPECT_EQ(Act("read", timed).result,
              ojson({{"sessionId", timed}, {"status", "done"}, {"exitCode", -1}, {"output", ended}}).dump());
    EXPECT_TRUE(platform::process::testing::Ended(std::stoi(left), /*allow_zombie=*/true))
        << "the sleeper left in the timed-out session's group is still running";
    break;
  }
}

// Everything unread, whatever its size.
std::string ReadAll(ShellSession& session) {
  return session.Read(SIZE_MAX, [](const ShellSession::Draft&) { return true; }).text;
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

  // The limit never splits a character, and the marker never follows the
  // first bytes of one whose rest was dropped.
  ShellSession euros("e", "cmd", 10);
  euros.AppendOutput("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // four euro signs, 12 bytes
  EXPECT_EQ(ReadAll(euros), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" + std::string(kTruncationMarker));
  ShellSession split("p", "cmd", 10);
  split.SetCopiers(1);
  split.AppendOutput("123456789\xE2");
  split.AppendOutput("\x82\xAC");
  EXPECT_EQ(ReadAll(split), "123456789" + std::string(kTruncationMarker));
}

// Reads that take at most `n` bytes.
auto FitsIn(size_t n) {
  return [n](const ShellSession::Draft& draft) { return draft.text.size() <= n; };
}

// Reread puts what a read took back in front of what came since.
TEST(ShellSessionTest, RereadGivesBackInOrder) {
  ShellSession session("s", "cmd", 0);
  session.SetCopiers(1);
  session.AppendOutput("abcdef\xE2\x82");
  const ShellSession::OutputPart taken = session.Read(SIZE_MAX, FitsIn(SIZE_MAX));  // the euro sign's first bytes stay
  ASSERT_EQ(taken.text, "abcdef");
  session.AppendOutput("\xACgh");
  ShellSession::OutputPart again = session.Reread(taken, SIZE_MAX, FitsIn(3));
  EXPECT_EQ(again.text, "abc");
  EXPECT_EQ(again.remaining, 8u);
  EXPECT_EQ(ReadAll(session), "def\xE2\x82\xACgh");
}

// Reads of one step give back in any order, and what each gives back goes
// to its place in the output, not to the front: behind what another
// give-back left, ahead of what no read took yet, and on both sides of
// another read's piece when its own bytes stood there.
TEST(ShellSessionTest, GiveBacksKeepTheOutputInOrder) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "the later read gives back first" : "in the order of the reads");
    ShellSession session("s", "cmd", 4);
    session.AppendOutput("ab");
    const ShellSession::OutputPart first = session.Read(SIZE_MAX, FitsIn(2));
    session.AppendOutput("cdefgh");  // "cdef" and the marker go in, "gh" is dropped
    const ShellSession::OutputPart second = session.Read(SIZE_MAX, FitsIn(2));
    ASSERT_EQ(first.text, "ab");
    ASSERT_EQ(second.text, "cd");
    // The first keeps "a", the second gives all back.
    if (reverse) {
      EXPECT_EQ(session.Reread(second, SIZE_MAX, FitsIn(0)).text, "");
    }
    EXPECT_EQ(session.Reread(first, SIZE_MAX, FitsIn(1)).text, "a");
    if (!reverse) {
      EXPECT_EQ(session.Reread(second, SIZE_MAX, FitsIn(0)).remaining, 5 + kTruncationMarker.size());
    }
    EXPECT_EQ(ReadAll(session), "bcdef" + std::string(kTruncationMarker));
  }

  // A read takes "12" and "56" around the "34" that another holds.
  ShellSession apart("a", "cmd", 0);
  apart.AppendOutput("1234");
  const ShellSession::OutputPart low = apart.Read(SIZE_MAX, FitsIn(2));
  const ShellSession::OutputPart middle = apart.Read(SIZE_MAX, FitsIn(2));
  apart.AppendOutput("5678");
  EXPECT_EQ(apart.Reread(low, SIZE_MAX, FitsIn(0)).text, "");
  const ShellSession::OutputPart around = apart.Read(SIZE_MAX, FitsIn(4));
  ASSERT_EQ(around.text, "1256");
  EXPECT_EQ(apart.Reread(middle, SIZE_MAX, FitsIn(0)).text, "");
  EXPECT_EQ(apart.Reread(around, SIZE_MAX, FitsIn(3)).text, "123");
  EXPECT_EQ(ReadAll(apart), "45678");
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
