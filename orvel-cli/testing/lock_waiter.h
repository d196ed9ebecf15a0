// -----------------------------------------------------------------------------
// File: lock_waiter.h
// -----------------------------------------------------------------------------
//
// Lets a test hold a file lock (flock) until a rival is blocked on it, with
// no span of time in between: the kernel lists every blocked flock request
// in /proc/locks ("-> FLOCK ..." with the file's inode), so a holder can go
// on exactly when a second writer waits for it. A writer that takes no lock
// never shows up there; `done` then tells that it ran to its end instead.
//
// Example (inside the first writer's change, the lock held):
//
//   std::atomic<bool> done{false};
//   std::thread rival([&] { Update(path, ...); done = true; });
//   EXPECT_TRUE(WaitUntilLockWaiterOr(path + ".lock", [&] { return done.load(); }));
//
// Linux only; thread-safe.

#ifndef ORVEL_CLI_TESTING_LOCK_WAITER_H_
#define ORVEL_CLI_TESTING_LOCK_WAITER_H_

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace orvel::testing {

// True when some thread or process waits for an flock lock on `path`.
inline bool SomeoneWaitsForLock(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Polls until someone waits for the lock on `path` (true) or `done()` holds
// (false); false as well after `limit`, which only keeps a broken test from
// hanging.
inline bool WaitUntilLockWaiterOr(const std::string& path, const std::function<bool()>& done,
                                  std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (SomeoneWaitsForLock(path)) return true;
    if (done()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace orvel::testing

#endif  // ORVEL_CLI_TESTING_LOCK_WAITER_H_
