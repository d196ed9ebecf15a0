#include "platform/process/run.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/testing/program.h"

#include "platform/testing/process_state.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using cancel::Background;
using Clock = std::chrono::steady_clock;
using platform::testing::ReadFile;
using testing::Ended;
using testing::kGuard;
using testing::ProcState;

RunOptions Shell(const std::string& script) {
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

// Present and not a zombie.
bool Running(pid_t pid) {
  const std::string state = ProcState(pid);
  return !state.empty() && state != "Z";
}

TEST(RunTest, FeedsInputAndCapturesBothStreams) {
  RunOptions o = Shell("cat; echo done >&2; exit 4");
  o.input = "hello\n";
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->stdout_text, "hello\n");
  EXPECT_EQ(r->stderr_text, "done\n");
  EXPECT_EQ(r->status.code, 4);
  EXPECT_FALSE(r->timed_out);
  EXPECT_FALSE(r->canceled.has_value());
  EXPECT_FALSE(r->output_incomplete);
}

TEST(RunTest, LargeInputAndOutputDoNotDeadlock) {
  RunOptions o;
  o.program = "/bin/cat";
  o.input = std::string(4 << 20, 'x');
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text.size(), o.input->size());
  EXPECT_TRUE(r->status.success());
}

TEST(RunTest, ChildThatIgnoresInputIsNoError) {
  RunOptions o = Shell("exit 0");
  o.input = std::string(1 << 20, 'x');
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->status.success());
}

TEST(RunTest, LimitsKeepTheStartAndCountTheRest) {
  RunOptions o = Shell("head -c 100000 /dev/zero | tr '\\0' a; head -c 5000 /dev/zero >&2");
  o.stdout_limit = 10;
  o.stderr_limit = 3;
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "aaaaaaaaaa");
  EXPECT_EQ(r->stdout_bytes, 100000u);
  EXPECT_EQ(r->stderr_text.size(), 3u);
  EXPECT_EQ(r->stderr_bytes, 5000u);

  // The tail keeps the end beyond the head, across reads of any size; a
  // stream without a head limit needs none.
  RunOptions tails = Shell("head -c 100000 /dev/zero | tr '\\0' a; echo xyz; printf 'e'; printf 'rr' >&2");
  tails.stdout_limit = 4;
  tails.stdout_tail_limit = 5;
  tails.stderr_tail_limit = 8;
  auto t = process::Run(Background(), tails);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->stdout_text, "aaaa");
  EXPECT_EQ(t->stdout_tail, "xyz\ne");
  EXPECT_EQ(t->stderr_tail, "");
  EXPECT_EQ(t->stderr_text, "rr");
}

TEST(RunTest, TailLimitsKeepTheEndBeyondTheStart) {
  RunOptions o = Shell("printf 'head-'; head -c 200000 /dev/zero | tr '\\0' a; printf -- '-end'; printf 'ab' >&2");
  o.stdout_limit = 5;
  o.stdout_tail_limit = 6;
  o.stderr_limit = 5;
  o.stderr_tail_limit = 6;
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "head-");
  EXPECT_EQ(r->stdout_tail, "aa-end");
  EXPECT_EQ(r->stdout_bytes, 200009u);
  EXPECT_EQ(r->stderr_text, "ab");
  EXPECT_EQ(r->stderr_tail, "");
}

TEST(RunTest, MergedStderrKeepsOrder) {
  RunOptions o = Shell("echo a; echo b >&2; echo c");
  o.merge_stderr = true;
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "a\nb\nc\n");
  EXPECT_EQ(r->stderr_text, "");
}

TEST(RunTest, TimeoutKillsTheWholeGroup) {
  // On a busy machine the time-out may end the shell before it has started
  // the grandchild (it prints the pid only after); such a run shows nothing
  // about the group, so it is repeated with twice the time-out. The sleeps
  // outlast any wait here: only the kill of the group ends the grandchild.
  for (auto timeout = Clock::duration(200ms);; timeout *= 2) {
    ASSERT_LT(timeout, kGuard) << "the shell never got to start the grandchild";
    RunOptions o = Shell("sleep 1000 & echo $!; sleep 1000");
    o.timeout = timeout;
    auto r = process::Run(Background(), o);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->canceled.has_value());
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_EQ(r->status.code, -1);
    if (r->stdout_text.empty()) continue;
    pid_t grandchild = std::stoi(r->stdout_text);
    EXPECT_TRUE(Ended(grandchild, /*allow_zombie=*/true));
    return;
  }
}

TEST(RunTest, StopSignalThenKillAfterGrace) {
  {
    // Ends on the first signal: the grace is far longer than that can take,
    // and costs nothing once the child is gone.
    RunOptions o = Shell("sleep 30");
    o.timeout = 100ms;
    o.stop_signal = SIGTERM;
    o.kill_grace = kGuard;
    auto r = process::Run(Background(), o);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status.signal, SIGTERM);
  }
  // A shell that ignores the signal is killed after the grace period. It
  // says when its trap is set; a run whose time-out came before that shows
  // nothing about the grace period, so it is repeated with twice the
  // time-out.
  for (auto timeout = Clock::duration(100ms);; timeout *= 2) {
    ASSERT_LT(timeout, kGuard) << "the shell never got to set its trap";
    RunOptions o = Shell("trap '' TERM; echo trapped; sleep 30 & wait");
    o.timeout = timeout;
    o.stop_signal = SIGTERM;
    o.kill_grace = 200ms;
    auto r = process::Run(Background(), o);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->timed_out);
    if (r->stdout_text != "trapped\n") continue;
    EXPECT_EQ(r->status.signal, SIGKILL);
    return;
  }
}

TEST(RunTest, GrandchildHoldingStdoutDelaysOnlyByWaitDelay) {
  // The grandchild leaves the group, so nothing kills it; it keeps the
  // output pipes open for 30 s.
  RunOptions o = Shell("echo hi; setsid sleep 30 & echo $! >&2");
  o.wait_delay = 300ms;
  auto start = Clock::now();
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->stdout_text, "hi\n");
  EXPECT_TRUE(r->output_incomplete);
  pid_t grandchild = std::stoi(r->stderr_text);
  ::kill(grandchild, SIGKILL);
}

TEST(RunTest, ContextEndStopsTheChild) {
  auto [ctx, cancel] = cancel::WithTimeout(Background(), 150ms);
  auto r = process::Run(ctx, Shell("sleep 30"));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->timed_out);
  ASSERT_TRUE(r->canceled.has_value());
  EXPECT_EQ(r->canceled->text(), "context deadline exceeded");
  EXPECT_EQ(r->status.signal, SIGKILL);

  auto [done, cancel_done] = cancel::WithCancel(Background());
  cancel_done();
  auto refused = process::Run(done, Shell("exit 0"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "context canceled");
}

TEST(RunTest, KillInCancelCallbackLeavesNothingWhenCancelReturns) {
  platform::testing::TempDir dir;
  const std::string pid_file = dir.Join("pid");
  auto [ctx, cancel] = cancel::WithCancel(Background());
  RunOptions o = Shell("echo $$ > " + pid_file + ".tmp && mv " + pid_file + ".tmp " + pid_file + "; sleep 30");
  o.kill_in_cancel_callback = true;
  Result<RunResult> r = Error("not run");
  const cancel::Context& run_ctx = ctx;  // the clang of clang-tidy cannot capture a structured binding
  std::thread runner([&] { r = process::Run(run_ctx, o); });
  std::string text;
  auto give_up = Clock::now() + kGuard;
  while ((text = ReadFile(pid_file)).empty() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(text.empty());
  pid_t pid = std::stoi(text);
  cancel();
  // Reaped inside cancel(): the pid names no process any more.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
  runner.join();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_FALSE(r->timed_out);
}

TEST(RunTest, AbandonLeavesTheChildRunning) {
  // The child says who it is in a file: it runs on after the run has
  // abandoned it, so it gets there however late it starts.
  platform::testing::TempDir dir;
  const std::string pid_file = dir.Join("pid");
  RunOptions o = Shell("echo $$ > " + pid_file + ".tmp && mv " + pid_file + ".tmp " + pid_file + "; exec sleep 30");
  o.timeout = 200ms;
  o.stop_action = StopAction::kAbandon;
  auto r = process::Run(Background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_TRUE(r->abandoned);
  std::string text;
  auto give_up = Clock::now() + kGuard;
  while ((text = ReadFile(pid_file)).empty() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(text.empty()) << "the abandoned child never wrote its pid";
  const pid_t pid = std::stoi(text);
  // Ended whatever the checks below find.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() { ::kill(pid, SIGKILL); }
  } cleanup{pid};
  EXPECT_TRUE(Running(pid));
  ::kill(pid, SIGKILL);
  // The background reaper collects it: no zombie stays.
  EXPECT_TRUE(Ended(pid, /*allow_zombie=*/false));
}

TEST(RunTest, StartFailureIsAnError) {
  RunOptions o;
  o.program = "/nonexistent/tool";
  auto r = process::Run(Background(), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "fork/exec /nonexistent/tool: no such file or directory");
}

}  // namespace
}  // namespace platform::process
