/*
 * Tests the process helpers on real processes. TempDir makes an empty directory and deletes it
 * with everything in it. WriteScript and PathWith put fake tools on a program's PATH. RunProgram
 * runs a program to the end and collects its output, exit code, signal and timeout flag.
 * ProgramSession drives a running program line by line. The tests also check the defaults these
 * helpers choose (a throwaway HOME, the inherited environment) and that a failure of a helper
 * itself turns into one non-fatal gtest failure.
 */
#include "platform/testing/program.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace platform::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reports whether `pid` still runs, judged from its /proc stat line; a process with no stat file
// counts as gone.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter follows the last ')' and a space; rfind is used because the command name in
  // parentheses may itself hold ')'. A zombie ("Z") counts as dead, since a killed process keeps
  // its entry until it is reaped.
  return line.substr(line.rfind(')') + 2, 1) != "Z";
}

TEST(TempDirTest, MadeEmptyAndRemovedWithContents) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    // The content has an embedded NUL and a CR LF (10 bytes), so writing and reading must both be
    // byte-exact, with no C-string or newline translation.
    std::string file = dir.WriteFile("a/b/c.txt", std::string("con\0tent\r\n", 10));
    EXPECT_EQ(file, path + "/a/b/c.txt");
    EXPECT_EQ(dir.ReadFile("a/b/c.txt"), std::string("con\0tent\r\n", 10));
    EXPECT_EQ(ReadFile(file), dir.ReadFile("a/b/c.txt"));
    // A file that does not exist reads as an empty string, not as a failure.
    EXPECT_EQ(dir.ReadFile("missing"), "");
    ::chmod(dir.Join("a").c_str(), 0500);  // a test that took permissions away

    // After the move only `moved` owns the directory. The moved-from `dir` has an empty path, so
    // its destructor must not delete anything.
    TempDir moved(std::move(dir));
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(dir.path().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is tested
  }
  // The directory must be gone even though "a" was left without write permission.
  EXPECT_FALSE(fs::exists(path));
}

TEST(WriteScriptTest, ExecutableAndFoundOnTestPath) {
  TempDir bin;
  std::string path = WriteScript(bin.path(), "fake-tool", "echo \"fake $1\"\n");
  EXPECT_EQ(path, bin.path() + "/fake-tool");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(fs::directory_iterator(bin.path())->path(), path);  // no temporary left behind

  ProgramOptions opts;
  // With `bin` on PATH, the shell finds fake-tool by name alone.
  opts.env["PATH"] = PathWith(bin.path());
  auto r = RunProgram("/bin/sh", {"-c", "fake-tool one"}, opts);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, "fake one\n");

  // This script is run by its path, with no shell in front, so its own "#!/bin/sh -e" line picks
  // the interpreter.
  WriteScript(bin.path(), "py-like", "#!/bin/sh -e\necho own interpreter line\n");
  EXPECT_EQ(RunProgram(bin.Join("py-like")).stdout_text, "own interpreter line\n");
}

TEST(RunProgramTest, StdinOutputsAndExitCode) {
  ProgramOptions opts;
  opts.stdin_text = "line one\nline two\n";
  auto r = RunProgram("/bin/sh", {"-c", "cat; echo oops >&2; exit 7"}, opts);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stdout_text, "line one\nline two\n");
  EXPECT_EQ(r.stderr_text, "oops\n");

  // A run that a signal ends reports exit_code -1 and the signal number. ProgramSession::Wait
  // reports the same case as 128 + signal instead (see below).
  auto killed = RunProgram("/bin/sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(RunProgramTest, HomeIsATemporaryFolderUnlessGiven) {
  auto r = RunProgram("/bin/sh", {"-c", "echo \"$HOME\"; touch \"$HOME/marker\""});
  // The first output line is the HOME the program saw. When no home is given, it is a fresh folder
  // that differs from the caller's HOME and is deleted after the run.
  std::string home = r.stdout_text.substr(0, r.stdout_text.find('\n'));
  ASSERT_FALSE(home.empty());
  const char* real_home = std::getenv("HOME");
  // An unset HOME in this process is compared as "".
  EXPECT_NE(home, real_home != nullptr ? real_home : "");
  EXPECT_FALSE(fs::exists(home));  // removed after the run

  TempDir mine;
  ProgramOptions opts;
  opts.home = mine.path();
  RunProgram("/bin/sh", {"-c", "touch \"$HOME/marker\""}, opts);
  EXPECT_TRUE(fs::exists(mine.Join("marker")));
}

TEST(RunProgramTest, EnvironmentAndWorkingDirectory) {
  TempDir dir;
  ::setenv("LT_PROGRAM_TEST_OUTER", "outer", 1);
  ProgramOptions overlay;
  overlay.env["INNER"] = "inner";
  overlay.cwd = dir.path();
  // The options add to the environment this process inherited, so the variable set with setenv
  // still reaches the child. `pwd -P` prints the physical path, so the expected line needs
  // dir.path() to contain no symbolic links.
  auto r = RunProgram("/bin/sh", {"-c", "echo \"$LT_PROGRAM_TEST_OUTER $INNER\"; pwd -P"}, overlay);
  EXPECT_EQ(r.stdout_text, "outer inner\n" + dir.path() + "\n");

  ProgramOptions replaced;
  replaced.clear_env = true;
  replaced.env["ONLY"] = "this";
  replaced.home = "/nowhere";
  // With clear_env set, only the given entries and HOME reach the program; env prints exactly
  // those two here.
  EXPECT_EQ(RunProgram("/usr/bin/env", {}, replaced).stdout_text, "HOME=/nowhere\nONLY=this\n");
}

TEST(RunProgramTest, FailuresOfTheHarnessAreTestFailures) {
  // EXPECT_NONFATAL_FAILURE needs exactly one non-fatal failure whose message contains the text.
  // So a timeout must kill the program with SIGKILL, set timed_out and report once.
  EXPECT_NONFATAL_FAILURE(
      {
        ProgramOptions opts;
        opts.timeout = 200ms;
        auto r = RunProgram("/bin/sh", {"-c", "echo partial >&2; sleep 30"}, opts);
        EXPECT_TRUE(r.timed_out);
        EXPECT_EQ(r.signal, SIGKILL);
      },
      "did not finish within 200 ms");
  EXPECT_NONFATAL_FAILURE(RunProgram("/nonexistent/program"),
                          "fork/exec /nonexistent/program: no such file or directory");
  // The helper name maps to an environment variable: "some-tool" becomes LT_SOME_TOOL_BIN (upper
  // case, '-' to '_', "LT_" before it and "_BIN" after it). An unset variable is a non-fatal
  // failure.
  EXPECT_NONFATAL_FAILURE(BuiltProgram("no-such-program"), "LT_NO_SUCH_PROGRAM_BIN is not set");
  ::setenv("LT_SOME_TOOL_BIN", "/path/to/some-tool", 1);
  EXPECT_EQ(BuiltProgram("some-tool"), "/path/to/some-tool");
}

TEST(ProgramSessionTest, LineRoundTripWithCat) {
  ProgramSession cat("/bin/cat");
  ASSERT_TRUE(cat.ok());
  EXPECT_GT(cat.pid(), 0);
  EXPECT_TRUE(cat.WriteLine(R"({"id":1})"));
  EXPECT_EQ(cat.ReadLine(), R"({"id":1})");
  // ReadLine with a timeout gives nullopt while no complete line has arrived.
  EXPECT_FALSE(cat.ReadLine(50ms).has_value());  // nothing more yet
  EXPECT_TRUE(cat.Write("partial"));
  EXPECT_TRUE(cat.WriteLine(" line"));
  EXPECT_EQ(cat.ReadLine(), "partial line");
  cat.CloseStdin();
  // Once stdin is closed, cat exits, and ReadLine at the end of output gives nullopt.
  EXPECT_FALSE(cat.ReadLine().has_value());  // end of output
  EXPECT_EQ(cat.Wait(), 0);
  // Writing after CloseStdin fails instead of blocking.
  EXPECT_FALSE(cat.WriteLine("after close"));
}

TEST(ProgramSessionTest, ServerLikeScript) {
  const char* server = R"(
    echo starting >&2
    while read -r line; do
      [ "$line" = quit ] && break
      echo "got $line"
    done
    printf 'bye'
    exit 3
  )";
  ProgramOptions opts;
  opts.stdin_text = "first\n";
  // The stdin_text arrives before anything written later, so the first reply answers "first".
  ProgramSession s("/bin/sh", {"-c", server}, opts);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.ReadLine(), "got first");
  s.WriteLine("second");
  EXPECT_EQ(s.ReadLine(), "got second");
  s.WriteLine("quit");
  // The last output without a line feed still comes back as a line once the output ends.
  EXPECT_EQ(s.ReadLine(), "bye");  // last line without a line feed
  EXPECT_FALSE(s.ReadLine(50ms).has_value());
  EXPECT_EQ(s.Wait(), 3);
  EXPECT_EQ(s.Stderr(), "starting\n");
}

TEST(ProgramSessionTest, WaitTimesOutAndReportsSignals) {
  ProgramSession s("/bin/sh", {"-c", "read -r x; kill -TERM $$"});
  ASSERT_TRUE(s.ok());
  // The script is blocked on `read`, so a short Wait gives nullopt without killing it.
  EXPECT_FALSE(s.Wait(50ms).has_value());
  s.WriteLine("go");
  // Unlike RunProgram, the session reports a signal in the shell's style: SIGTERM becomes 128 +
  // 15.
  EXPECT_EQ(s.Wait(), 128 + SIGTERM);
}

TEST(ProgramSessionTest, DestructionKillsTheProgramAndItsChildren) {
  pid_t shell = 0;
  pid_t grandchild = 0;
  {
    ProgramSession s("/bin/sh", {"-c", "sleep 30 & echo $!; sleep 30"});
    ASSERT_TRUE(s.ok());
    shell = s.pid();
    auto line = s.ReadLine();
    ASSERT_TRUE(line.has_value());
    // The shell prints `$!`, the pid of the background sleep, so the test can watch a process the
    // session never started itself.
    grandchild = std::stoi(*line);
    EXPECT_TRUE(Alive(grandchild));
  }
  EXPECT_FALSE(Alive(shell));
  // The grandchild is checked after the shell: the kill reaches it asynchronously, so it is polled
  // every 5 ms for up to 20 s.
  for (auto give_up = std::chrono::steady_clock::now() + 20s;
       Alive(grandchild) && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(Alive(grandchild));
}

TEST(ProgramSessionTest, StartFailureIsATestFailure) {
  // Only construction may add the failure. The calls after it must just return false or nullopt,
  // or the count of one failure is exceeded.
  EXPECT_NONFATAL_FAILURE(
      {
        ProgramSession s("/nonexistent/server");
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE(s.WriteLine("x"));
        EXPECT_FALSE(s.ReadLine(1ms).has_value());
        EXPECT_FALSE(s.Wait(1ms).has_value());
      },
      "no such file or directory");
}

}  // namespace
}  // namespace platform::testing
