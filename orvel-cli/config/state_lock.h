// -----------------------------------------------------------------------------
// File: state_lock.h
// -----------------------------------------------------------------------------
//
// The lock of orvel-cli's state files under ~/.orvel-cli (config.json,
// big_data.json, game_operation.json): every read-modify-write of such a
// file runs while its caller holds the exclusive lock on "<file>.lock"
// beside it, so that commands run in parallel (two `big_data update` runs
// for two projects, a switch and a renewal) never lose each other's change.
// Readers take no lock: writers replace the file whole (an atomic rename),
// so a reader finds the old content or the new.
//
// Example:
//
//   auto lock = config::LockStateFile(path);    // waits for other holders
//   if (!lock.ok()) return lock.error();
//   ... load, change, save ...
//   // released when `lock` goes, on every way out
//
// Thread-safe; separate locks exclude each other within one process too.

#ifndef ORVEL_CLI_CONFIG_STATE_LOCK_H_
#define ORVEL_CLI_CONFIG_STATE_LOCK_H_

#include <string>

#include "platform/cancel/context.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/result.h"

namespace orvel::config {

// Makes the folder of `file` (mode 0700) when it is missing, then waits for
// the exclusive lock on "<file>.lock" (made with mode 0600). Errors: "mkdir
// <folder>: <cause>", "open <file>.lock: <cause>", "flock <file>.lock: <cause>".
platform::Result<platform::fs::FileLock> LockStateFile(const std::string& file);

// LockStateFile that also ends when `ctx` does (Ctrl-C, SIGTERM): a holder
// may keep the lock across a network request (a token renewal), and a
// command stopped while it waits must end now, not when that request does.
// The wait ends within a fraction of a second of either. Errors:
// LockStateFile's, and the context's own error when it ended first.
platform::Result<platform::fs::FileLock> LockStateFile(const std::string& file, const platform::cancel::Context& ctx);

// The read-modify-write of a cache file (big_data.json, game_operation.json)
// under its lock: makes its folder, takes the lock, then `load(path)`,
// `change(content)` (its error is returned and nothing is written) and
// `save(path, content)`. Errors: theirs, "创建缓存目录失败: <cause>",
// "锁定缓存 <path> 失败: <cause>".
template <typename Load, typename Change, typename Save>
platform::Status UpdateCacheFile(const std::string& path, Load load, const Change& change, Save save) {
  // The folder first, for the error the save would give.
  if (auto st = platform::fs::MakeDirs(platform::fs::Dir(path), 0700); !st.ok()) {
    return platform::Wrap("创建缓存目录失败", st.error());
  }
  auto lock = LockStateFile(path);
  if (!lock.ok()) return platform::Wrap("锁定缓存 " + path + " 失败", lock.error());
  auto content = load(path);
  if (!content.ok()) return content.error();
  PLATFORM_RETURN_IF_ERROR(change(*content));
  return save(path, *content);
}

}  // namespace orvel::config

#endif  // ORVEL_CLI_CONFIG_STATE_LOCK_H_
