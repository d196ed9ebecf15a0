// -----------------------------------------------------------------------------
// File: fake_programs.h
// -----------------------------------------------------------------------------
//
// Test helpers of the diagnostics: fake programs in folders of a temporary
// root, for tests of how the doctor finds and runs them, and a wait for a
// process the doctor should have killed.
//
// Example:
//
//   TempDir root;
//   std::string codex = Script(root, "bin", "codex", "echo 1.0\n");
//   EXPECT_TRUE(ProcessEnds(grandchild_pid));
//
// For tests only.

#ifndef LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_
#define LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/testing/program.h"

namespace lumora_doctor::testing {

// WriteScript into `dir` under `root`, making the folder first; the script's
// path.
inline std::string Script(const platform::testing::TempDir& root, const std::string& dir, const std::string& name,
                          const std::string& body) {
  root.WriteFile(dir + "/.keep", "");
  return platform::testing::WriteScript(root.Join(dir), name, body);
}

// True once process `pid` (any process, not only a child) has ended: it is
// gone or a zombie. A killed process may still be on its way out when its
// killer returns, so this waits for the exit itself; `guard` only bounds a
// test whose process was never killed.
inline bool ProcessEnds(pid_t pid, std::chrono::milliseconds guard = std::chrono::seconds(30)) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  struct pollfd p {
    fd, POLLIN, 0
  };
  int ready = ::poll(&p, 1, static_cast<int>(guard.count()));
  ::close(fd);
  return ready == 1;
}

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_FAKE_PROGRAMS_H_
