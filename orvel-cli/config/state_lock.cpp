#include "orvel-cli/config/state_lock.h"

#include <algorithm>
#include <chrono>

#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace orvel::config {

platform::Result<platform::fs::FileLock> LockStateFile(const std::string& file) {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(file), 0700));
  return platform::fs::LockFile(file + ".lock", 0600, /*wait=*/true);
}

platform::Result<platform::fs::FileLock> LockStateFile(const std::string& file, const platform::cancel::Context& ctx) {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(file), 0700));
  // flock cannot wait for a lock and a cancellation at once, and the signals
  // reach the program's own thread, never this wait: ask again, briefly
  // longer each time, between waits on the context.
  auto pause = std::chrono::milliseconds(5);
  while (true) {
    auto lock = platform::fs::LockFile(file + ".lock", 0600, /*wait=*/false);
    if (lock.ok() || !lock.error().Is(platform::fs::kLockBusy)) return lock;
    if (ctx.WaitFor(pause)) return *ctx.Err();
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

}  // namespace orvel::config
