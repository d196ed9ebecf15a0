// -----------------------------------------------------------------------------
// File: program.h
// -----------------------------------------------------------------------------
//
// Support for end-to-end tests that drive the built programs as a user or a
// host would: temporary folders, running a program to its end, talking to a
// line-protocol server over its standard streams, and fake outside programs
// (shell scripts put first on a test PATH).
//
// Example:
//
//   TEST(ServerE2E, Probe) {
//     auto r = RunProgram(BuiltProgram("kelvar-server"), {"--probe"});
//     EXPECT_EQ(r.exit_code, 0);
//     EXPECT_EQ(r.stdout_text, "kelvar-server ok\n");
//   }
//
//   TEST(ServerE2E, Session) {
//     TempDir bin;
//     WriteScript(bin.path(), "codex", "echo pong\n");
//     ProgramOptions opts;
//     opts.env["PATH"] = PathWith(bin.path());
//     ProgramSession server(BuiltProgram("kelvar-server"), {}, opts);
//     ASSERT_TRUE(server.ok());
//     server.WriteLine(R"({"id":1,"method":"newSession","params":{}})");
//     auto line = server.ReadLine();
//     ASSERT_TRUE(line.has_value()) << server.Stderr();
//   }
//
// Failures of the helpers themselves (a program that cannot be started, one
// that overruns its time-out, a folder that cannot be made) are reported as
// non-fatal GoogleTest failures with a clear message, so tests need not check
// for them; the returned values then show the failure too (exit code -1, an
// empty path).
//
// Every program started here gets HOME set to a fresh temporary folder (unless
// the options name one), so no test reads or writes the real home. It runs in
// its own process group, which is killed when the run or the session ends.

#ifndef PLATFORM_TESTING_PROGRAM_H_
#define PLATFORM_TESTING_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// A new empty folder, removed with everything in it when destroyed.
class TempDir {
 public:
  // Made under $TMPDIR (else /tmp) with a unique name.
  TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;  // removes the folder held before
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The absolute path of the folder (empty when it could not be made).
  const std::string& path() const { return path_; }

  // path() + "/" + `relative`.
  std::string Join(std::string_view relative) const;

  // Writes `content` to `relative` inside the folder, making missing parent
  // folders; returns the full path.
  std::string WriteFile(std::string_view relative, std::string_view content) const;

  // The whole file at `relative` inside the folder, byte for byte; "" when
  // it cannot be read (it may not exist yet).
  std::string ReadFile(std::string_view relative) const;

 private:
  std::string path_;
};

// The whole file at `path`, byte for byte; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The permission bits of `path` (mask 07777: a stray set-id or sticky bit
// shows); 0, with a test failure, when it cannot be examined.
mode_t ModeOf(const std::string& path);

// Writes an executable (0755) script `name` into `dir` and returns its path.
// A `body` that does not start with "#!" gets "#!/bin/sh\n" put in front.
// The file is written under a temporary name and renamed into place, so a
// program started at that moment never sees half of it.
std::string WriteScript(const std::string& dir, const std::string& name, std::string_view body);

// `dir` followed by ":" and this process's PATH: a test PATH on which the
// fake programs in `dir` come first.
std::string PathWith(const std::string& dir);

// The path of a program built by this project, from the environment variable
// LT_<NAME>_BIN that lt_test(... PROGRAMS name) sets (name upper-cased, "-" as
// "_"). Empty, with a test failure, when the variable is not set.
std::string BuiltProgram(std::string_view name);

struct ProgramOptions {
  // RunProgram: the program's whole standard input (then end of file).
  // ProgramSession: written to its standard input first.
  std::string stdin_text;

  // Laid over this process's environment, or with `clear_env` the whole
  // environment (HOME is added in both cases, see `home`).
  std::map<std::string, std::string> env;
  bool clear_env = false;

  // HOME of the program; unset: a fresh temporary folder, removed afterwards.
  // An `env` entry for HOME wins over both.
  std::optional<std::string> home;

  // Working directory; empty: ours.
  std::string cwd;

  // RunProgram only: the program is killed (with its process group) and the
  // test fails when it runs longer. A guard against hangs, not a measurement.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, else 0
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `path` with `args` to its end and returns what it wrote and how it
// ended. Output that a leftover grandchild keeps open is read for at most one
// more second after the program exits.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args = {},
                         const ProgramOptions& options = {});

// A running program whose standard streams are pipes to the test: for servers
// that take one request per line and answer with lines. One background thread
// reads its standard output and error; every method is safe to call from the
// test's thread while that thread runs.
class ProgramSession {
 public:
  // Starts the program; a start failure is a test failure and leaves ok()
  // false (every other method then does nothing).
  ProgramSession(const std::string& path, const std::vector<std::string>& args = {},
                 const ProgramOptions& options = {});
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;
  // Kills the program's process group with SIGKILL when it still runs, reaps
  // it and stops the reader thread.
  ~ProgramSession();

  bool ok() const;
  pid_t pid() const;

  // Writes `line` and a line feed. False when standard input is closed or the
  // program no longer reads it.
  bool WriteLine(std::string_view line);

  // Writes `data` as it stands (no line feed added).
  bool Write(std::string_view data);

  // The next line of standard output, without its line feed, or nullopt when
  // none arrives within `timeout` or the output ended. A last line without a
  // line feed is given once the output has ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Closes the program's standard input (it reads end of file).
  void CloseStdin();

  // Waits up to `timeout` for the program to exit and (as long again at most)
  // for its output streams to end; gives its exit code, or
  // 128 + the signal number when a signal ended it, or nullopt on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Standard error written so far; after Wait() returned an exit code, all
  // of it (unless a leftover grandchild keeps the stream open).
  std::string Stderr() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_PROGRAM_H_
