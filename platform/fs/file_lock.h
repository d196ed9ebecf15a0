// -----------------------------------------------------------------------------
// File: file_lock.h
// -----------------------------------------------------------------------------
//
// An exclusive advisory lock on a lock file, for read-modify-write cycles on a
// file that several processes change (a settings file, a token store): every
// writer takes the lock before it reads and keeps it until its new content is
// in place, so no change is lost. Readers that only read need no lock when
// writers replace the file whole.
//
// Example:
//
//   auto lock = LockFile(path + ".lock", 0600, /*wait=*/true);  // waits for other holders
//   if (!lock.ok()) return lock.error();  // "open <path>: ..." / "flock <path>: ..."
//   ... read, change, AtomicReplace ...
//   // released when `lock` goes
//
// A FileLock belongs to one thread at a time; separate FileLock objects (in
// one process or several) exclude each other.

#ifndef PLATFORM_FS_FILE_LOCK_H_
#define PLATFORM_FS_FILE_LOCK_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::fs {

// Holds the lock until destroyed (closing the descriptor releases it).
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock> LockFile(const std::string& path, mode_t mode, bool wait);
  friend Result<FileLock> LockDirectory(const std::string& dir, bool wait);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The error code of LockFile and LockDirectory when they do not wait and
// another holder has the lock.
inline constexpr std::string_view kLockBusy = "lock_busy";

// Creates `path` (with `mode`) when missing and takes an exclusive lock on
// it, waiting for other holders. With `wait` false it fails at once (code
// kLockBusy) when another holder has it, so that a caller can wait for the
// lock and for something else too (a cancellation). The directory must
// exist. Errors: "open <path>: <cause>", "flock <path>: <cause>".
Result<FileLock> LockFile(const std::string& path, mode_t mode, bool wait);

// An exclusive lock on the folder `dir` itself (no lock file is made), for
// work on several entries of one folder. With `wait` false it fails at once
// (code kLockBusy) when another holder has it. Errors: "open <dir>: <cause>",
// "flock <dir>: <cause>" (also where the file system has no such locks).
Result<FileLock> LockDirectory(const std::string& dir, bool wait);

}  // namespace platform::fs

#endif  // PLATFORM_FS_FILE_LOCK_H_
