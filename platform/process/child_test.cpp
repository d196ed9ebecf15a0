/*
 * Tests Child::Spawn and the Child it returns by starting real programs, mostly /bin/sh scripts,
 * and checking what comes back: pipe contents, exit codes and signals, error texts and codes for
 * failed starts, and the environment, working directory, descriptors and signal state the child
 * sees. The tests also cover process groups, waiting with and without a time limit, and release.
 * PipedShell builds options for a script with stdout piped, and ShellOutput spawns them, drains
 * stdout to end-of-file and only then waits. Several tests rely on an order of steps, such as
 * closing cat's stdin before reading its output.
 */
#include "platform/process/child.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process/pipe.h"
#include "platform/process/signals.h"
#include "platform/testing/process_state.h"
#include "platform/testing/program.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempDir;
using testing::Ended;
using testing::kGuard;

// Reads until end-of-file, which comes only once every copy of the write end is closed; EINTR is
// retried, and any other read error stops the loop and returns what was read so far.
std::string ReadAll(UniqueFd& fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Only stdout is piped; stdin and stderr keep Spawn's defaults, and StdioModes shows that stdin's
// default is /dev/null.
SpawnOptions PipedShell(const std::string& script) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.stdout_mode = Stdio::kPipe;
  return o;
}

// Runs `script` and gives its standard output.
std::string ShellOutput(const SpawnOptions& o) {
  auto child = Child::Spawn(o);
  if (!child.ok()) return "spawn failed: " + child.error().text();
  // Reads to the end before calling Wait: a child blocked writing to a full pipe would never exit,
  // so waiting first could hang.
  std::string out = ReadAll(child->stdout_pipe());
  (void)child->Wait();
  return out;
}

TEST(ChildTest, EchoRoundTripThroughPipes) {
  SpawnOptions o;
  o.program = "cat";  // looked up on PATH
  o.stdin_mode = o.stdout_mode = Stdio::kPipe;
  auto child = Child::Spawn(o);
  ASSERT_TRUE(child.ok()) << child.error().text();
  EXPECT_GT(child->pid(), 0);
  ASSERT_TRUE(WriteAll(child->stdin_pipe().get(), "hello\nworld\n").ok());
  // Closing our write end gives cat end-of-file; without it cat keeps reading, and the ReadAll
  // below never returns.
  child->stdin_pipe().reset();
  EXPECT_EQ(ReadAll(child->stdout_pipe()), "hello\nworld\n");
  auto status = child->Wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
  // Waiting again gives the same answer; signalling a reaped child is refused.
  EXPECT_TRUE(child->Wait()->success());
  Status sig = child->Signal(SIGTERM);
  ASSERT_FALSE(sig.ok());
  EXPECT_EQ(sig.error().text(), "signal: process already finished");
}

TEST(ChildTest, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
    int signal;
  };
  // A child killed by a signal reports code -1 and that signal; one that exits reports signal 0,
  // so "exit 3" gives code 3, signal 0 and exited() true.
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    auto child = Child::Spawn(PipedShell(c.script));
    ASSERT_TRUE(child.ok());
    auto status = child->Wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, c.code) << c.script;
    EXPECT_EQ(status->signal, c.signal) << c.script;
    EXPECT_EQ(status->exited(), c.signal == 0) << c.script;
  }
}

TEST(ChildTest, StartFailuresAreErrorValues) {
  TempDir dir;
  std::string plain = dir.WriteFile("plain", "data\n");
  struct Case {
    std::string program;
    std::string cwd;
    std::string text;
    std::string_view code;
  };
  // The texts starting "fork/exec" come from starting a path, while the bare name's text is the
  // one LookPath builds, so the lookup fails before anything is started.
  const Case cases[] = {
      {"/nonexistent/prog", "", "fork/exec /nonexistent/prog: no such file or directory", kNotFound},
      {plain, "", "fork/exec " + plain + ": permission denied", kPermission},
      {dir.path(), "", "fork/exec " + dir.path() + ": permission denied", kPermission},
      {"no-such-program-here", "", R"(exec: "no-such-program-here": executable file not found in $PATH)", kNotFound},
      // Like the shells' own reports, a missing working directory reads as
      // the program not being found.
      {"/bin/sh", dir.Join("gone"), "fork/exec /bin/sh: no such file or directory", kNotFound},
  };
  for (const Case& c : cases) {
    SpawnOptions o;
    o.program = c.program;
    o.dir = c.cwd;
    auto child = Child::Spawn(o);
    ASSERT_FALSE(child.ok()) << c.program;
    EXPECT_EQ(child.error().text(), c.text);
    EXPECT_TRUE(child.error().Is(c.code)) << c.text;
  }
}

TEST(ChildTest, EnvironmentOverlayAndReplacement) {
  ::setenv("LT_CHILD_TEST_KEEP", "kept", 1);
  // FOO comes from the overlay and LT_CHILD_TEST_KEEP from our own environment, so env is laid
  // over a copy rather than replacing it.
  SpawnOptions overlay = PipedShell("echo \"$LT_CHILD_TEST_KEEP:$FOO\"");
  overlay.env["FOO"] = "bar";
  EXPECT_EQ(ShellOutput(overlay), "kept:bar\n");

  // Unset names are left out of what is inherited; the overlay still applies.
  ::setenv("LT_CHILD_TEST_SECRET", "s3cret", 1);
  // ${VAR-unset} prints "unset" only when the variable is not set at all, so a variable passed
  // with an empty value would fail the check.
  SpawnOptions unset = PipedShell("echo \"${LT_CHILD_TEST_SECRET-unset}:$LT_CHILD_TEST_KEEP:$FOO\"");
  // FOO is both unset and set; the expected "bar" shows that env entries are applied after
  // unset_env.
  unset.unset_env = {"LT_CHILD_TEST_SECRET", "FOO"};
  unset.env["FOO"] = "bar";
  EXPECT_EQ(ShellOutput(unset), "unset:kept:bar\n");

  SpawnOptions replaced;
  replaced.program = "/usr/bin/env";
  replaced.stdout_mode = Stdio::kPipe;
  replaced.clear_env = true;
  replaced.env = {{"FOO", "bar"}, {"EMPTY", ""}};
  // The expected order, EMPTY before FOO, is the map's key order; with clear_env nothing of our
  // environment appears, not even PATH, and an empty value is kept.
  EXPECT_EQ(ShellOutput(replaced), "EMPTY=\nFOO=bar\n");

  // A PATH given to the child is also where its program is looked up.
  TempDir bin;
  platform::testing::WriteScript(bin.path(), "only-here", "echo found\n");
  SpawnOptions lookup;
  lookup.program = "only-here";
  lookup.stdout_mode = Stdio::kPipe;
  // only-here exists only in bin, so finding it shows the lookup used the child's PATH rather than
  // ours.
  lookup.env["PATH"] = bin.path() + ":/usr/bin:/bin";
  EXPECT_EQ(ShellOutput(lookup), "found\n");
}

TEST(ChildTest, WorkingDirectory) {
  TempDir dir;
  SpawnOptions o;
  o.program = "/bin/pwd";
  // -P prints the physical path, so the check holds only if dir.path() contains no symbolic links.
  o.args = {"-P"};
  o.stdout_mode = Stdio::kPipe;
  o.dir = dir.path();
  EXPECT_EQ(ShellOutput(o), dir.path() + "\n");
}

TEST(ChildTest, StdioModes) {
  // Default stdin is /dev/null: cat ends at once with nothing.
  SpawnOptions null_in;
  null_in.program = "/bin/cat";
  null_in.stdout_mode = Stdio::kPipe;
  EXPECT_EQ(ShellOutput(null_in), "");
  EXPECT_EQ(ShellOutput(PipedShell("readlink /proc/self/fd/0")), "/dev/null\n");

  SpawnOptions merged = PipedShell("echo a; echo b >&2; echo c");
  // Both streams go into the one pipe, so the lines arrive in the order they were written.
  merged.stderr_mode = Stdio::kStdout;
  EXPECT_EQ(ShellOutput(merged), "a\nb\nc\n");

  SpawnOptions separate = PipedShell("echo out; echo err >&2");
  separate.stderr_mode = Stdio::kPipe;
  auto child = Child::Spawn(separate);
  ASSERT_TRUE(child.ok());
  // Reading all of stderr before stdout works only because the output is tiny; a child with more
  // to write could block on a full stdout while we wait on stderr.
  EXPECT_EQ(ReadAll(child->stderr_pipe()), "err\n");
  EXPECT_EQ(ReadAll(child->stdout_pipe()), "out\n");
  EXPECT_TRUE(child->Wait()->success());

  SpawnOptions bad;
  bad.program = "/bin/true";
  // Only stderr may be sent to stdout; asking that of stdout itself makes Spawn fail.
  bad.stdout_mode = Stdio::kStdout;
  EXPECT_FALSE(Child::Spawn(bad).ok());
}

TEST(ChildTest, ChildSeesOnlyItsStandardDescriptors) {
  // One descriptor opened the careless way (inheritable) and our own pipes.
  UniqueFd leaky(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaky.valid());
  auto extra = MakePipe();
  ASSERT_TRUE(extra.ok());

  SpawnOptions o;
  o.program = "/bin/ls";
  o.args = {"/proc/self/fd"};
  o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::kPipe;
  // Expecting exactly 0 to 3 means the child is kept from the inheritable leaky descriptor too,
  // not only from close-on-exec ones such as extra's.
  auto child = Child::Spawn(o);
  ASSERT_TRUE(child.ok());
  child->stdin_pipe().reset();
  std::istringstream listing(ReadAll(child->stdout_pipe()));
  std::set<std::string> fds;
  for (std::string fd; listing >> fd;) fds.insert(fd);
  ASSERT_TRUE(child->Wait()->success());
  // 3 is the directory ls itself opened to list.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST(ChildTest, SignalDispositionAndMaskAreReset) {
  IgnoreSigpipe();  // as our programs do
  // SIGPIPE is ignored here, yet the child dies of it and prints nothing, so the child starts with
  // the default disposition.
  auto pipe_child = Child::Spawn(PipedShell("kill -PIPE $$; echo survived"));
  ASSERT_TRUE(pipe_child.ok());
  EXPECT_EQ(ReadAll(pipe_child->stdout_pipe()), "");
  EXPECT_EQ(pipe_child->Wait()->signal, SIGPIPE);

  // A signal blocked on the spawning thread is not blocked in the child.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The mask is restored right after Spawn, so only the spawn runs with SIGTERM blocked; a child
  // that inherited the mask would print "survived".
  pthread_sigmask(SIG_BLOCK, &term, &old);
  auto term_child = Child::Spawn(PipedShell("kill -TERM $$; echo survived"));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(term_child.ok());
  EXPECT_EQ(ReadAll(term_child->stdout_pipe()), "");
  EXPECT_EQ(term_child->Wait()->signal, SIGTERM);
}

TEST(ChildTest, ProcessGroupOwnOrShared) {
  SpawnOptions own = PipedShell("sleep 30");
  auto leader = Child::Spawn(own);
  ASSERT_TRUE(leader.ok());
  EXPECT_TRUE(leader->own_group());
  // A group leader's pgid equals its own pid.
  EXPECT_EQ(::getpgid(leader->pid()), leader->pid());

  own.new_process_group = false;
  auto member = Child::Spawn(own);
  ASSERT_TRUE(member.ok());
  EXPECT_FALSE(member->own_group());
  EXPECT_EQ(::getpgid(member->pid()), ::getpgrp());

  for (Child* c : {&*leader, &*member}) {
    ASSERT_TRUE(c->SignalGroup(SIGKILL).ok());  // the shared one falls back to the child alone
    EXPECT_EQ(c->Wait()->signal, SIGKILL);
  }
}

TEST(ChildTest, SignalGroupReachesGrandchildren) {
  auto child = Child::Spawn(PipedShell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child.ok());
  std::string line;
  char c;
  while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  // The shell echoes the background sleep's pid before it waits; reading byte by byte up to the
  // newline avoids waiting for end-of-file, which never comes while the shell lives.
  pid_t grandchild = std::stoi(line);
  ASSERT_TRUE(child->SignalGroup(SIGKILL).ok());
  EXPECT_EQ(child->Wait()->signal, SIGKILL);
  // The grandchild is not the test's child, so it may linger as a zombie; that still counts as
  // ended.
  EXPECT_TRUE(Ended(grandchild, /*allow_zombie=*/true));
}

TEST(ChildTest, SignalLiveGroupOnlyBeforeTheReap) {
  auto child = Child::Spawn(PipedShell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child.ok());
  std::string line;
  char c;
  while (::read(child->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);
  ASSERT_TRUE(child->SignalLiveGroup(SIGKILL).ok());
  EXPECT_EQ(child->Wait()->signal, SIGKILL);
  EXPECT_TRUE(Ended(grandchild, /*allow_zombie=*/true));
  // Reaped: the id may name someone else's group by now.
  Status again = child->SignalLiveGroup(SIGKILL);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "signal: process already finished");
}

TEST(ChildTest, WaitForTimesOutThenWaitsFromAnotherThread) {
  auto child = Child::Spawn(PipedShell("sleep 30"));
  ASSERT_TRUE(child.ok());
  // 10ms against a 30s sleep: WaitFor returns ok with no status when time runs out, and TryWait
  // likewise reports nothing yet without blocking.
  auto early = child->WaitFor(10ms);
  ASSERT_TRUE(early.ok());
  EXPECT_FALSE(early->has_value());
  EXPECT_FALSE(child->TryWait()->has_value());

  // The signal is sent from another thread while this one is inside WaitFor, so the wait under way
  // must see an exit caused elsewhere.
  std::thread killer([&] { EXPECT_TRUE(child->Signal(SIGTERM).ok()); });
  auto status = child->WaitFor(kGuard);
  killer.join();
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->signal, SIGTERM);
}

TEST(ChildTest, ReleasedChildrenAreReapedInBackground) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 5; ++i) {
    // Even i exit at once and odd i sleep 0.2s, so some children are already finished when
    // released and others are still running.
    auto child = Child::Spawn(PipedShell(i % 2 == 0 ? "exit 0" : "sleep 0.2"));
    ASSERT_TRUE(child.ok());
    pids.push_back(child->pid());
    if (i == 0) {
      child->Release();
      EXPECT_EQ(child->pid(), 0);
    }
    // The others are released by the destructor.
  }
  // allow_zombie is false: each pid must have been reaped after release, not merely have exited.
  for (pid_t pid : pids) EXPECT_TRUE(Ended(pid, /*allow_zombie=*/false)) << "pid " << pid << " left a zombie";
}

}  // namespace
}  // namespace platform::process
