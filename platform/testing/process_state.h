// -----------------------------------------------------------------------------
// File: process_state.h
// -----------------------------------------------------------------------------
//
// Test helpers of the process library: the longest a test waits for a
// process, and a process's state as /proc shows it.
//
// Example:
//
//   ::kill(pid, SIGKILL);
//   EXPECT_TRUE(Ended(pid, /*allow_zombie=*/false));
//
// Linux only (reads /proc); for tests only.

#ifndef PLATFORM_TESTING_PROCESS_STATE_H_
#define PLATFORM_TESTING_PROCESS_STATE_H_

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace platform::process::testing {

// Only a failing test ever waits this long.
inline constexpr std::chrono::seconds kGuard(20);

// "R", "S", "Z"... or "" when /proc has no such process.
inline std::string ProcState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? "" : line.substr(paren + 2, 1);
}

// Waits up to kGuard until `pid` has ended: gone, or with `allow_zombie` a
// zombie (of someone else's, that no one reaps here).
inline bool Ended(pid_t pid, bool allow_zombie) {
  auto give_up = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < give_up) {
    std::string state = ProcState(pid);
    if (state.empty() || (allow_zombie && state == "Z")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace platform::process::testing

#endif  // PLATFORM_TESTING_PROCESS_STATE_H_
