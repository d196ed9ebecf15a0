// -----------------------------------------------------------------------------
// File: await_file.h
// -----------------------------------------------------------------------------
//
// Waits for a file that a command started by a test writes into a temporary
// folder, for the shell tool's unit tests and the server's end-to-end tests
// alike.
//
// Example:
//
//   std::string pid = AwaitFile(workspace_, "pid", kGuard);
//   ASSERT_FALSE(pid.empty());
//
// For tests only.

#ifndef KELVAR_TESTING_AWAIT_FILE_H_
#define KELVAR_TESTING_AWAIT_FILE_H_

#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/program.h"

namespace kelvar::testing {

// The text of file `name` in `dir` once it exists and is not empty; "" when
// it does not appear within `guard`. Commands write such a file by a rename,
// so it is whole once it is there. Nothing tells when another process writes
// a file, so it is looked for every few milliseconds.
inline std::string AwaitFile(const platform::testing::TempDir& dir, const std::string& name,
                             std::chrono::nanoseconds guard) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < give_up) {
    std::string text = dir.ReadFile(name);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

}  // namespace kelvar::testing

#endif  // KELVAR_TESTING_AWAIT_FILE_H_
