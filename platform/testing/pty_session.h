// -----------------------------------------------------------------------------
// File: pty_session.h
// -----------------------------------------------------------------------------
//
// Runs a program on a pseudo-terminal, as a user runs it in a terminal
// window: its standard input, output and error are the terminal (so
// isatty() holds and what it prints may be styled), it leads a session of
// its own with the terminal as its controlling terminal, and the test types
// into it. For end-to-end tests whose expected output depends on a terminal.
//
// Example:
//
//   PtySession doctor(BuiltProgram("lumora-doctor"), {"run"}, env);
//   ASSERT_TRUE(doctor.WaitForOutput("[Enter]=approve"));
//   doctor.Write("\n");
//   EXPECT_EQ(doctor.Wait(), 0);
//   EXPECT_THAT(doctor.Output(), HasSubstr("decision: Approved"));
//
// The terminal echoes what is typed and keeps its usual line editing, but
// does not turn "\n" into "\r\n" on output, so the output reads as the
// program wrote it. Failures of the helper itself (no terminal, a program
// that cannot start) are non-fatal test failures and leave ok() false.
//
// Threads: one background thread reads the terminal; every method may be
// called from the test's thread meanwhile. The destructor kills the
// program's session with SIGKILL when it still runs and reaps it.

#ifndef PLATFORM_TESTING_PTY_SESSION_H_
#define PLATFORM_TESTING_PTY_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

class PtySession {
 public:
  // Starts `path` with `args` and exactly the environment `env`.
  PtySession(const std::string& path, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env);
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();

  bool ok() const;

  // Waits until the output so far contains `text`: true, or false when the
  // output ends or `timeout` passes first (a guard against hangs).
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Types `data` into the terminal. False when it cannot be written.
  bool Write(std::string_view data);

  // Waits for the program to end: its exit code, 128 + the signal that ended
  // it, or nullopt when it has not ended within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Everything the terminal showed so far (the program's output and the echo
  // of what was typed).
  std::string Output() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_PTY_SESSION_H_
