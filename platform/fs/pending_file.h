// -----------------------------------------------------------------------------
// File: pending_file.h
// -----------------------------------------------------------------------------
//
// The next content of a file, written under a temporary name beside it and
// renamed over it in one step: readers see the old file or the whole new one,
// never a part, and a symbolic link standing at the target is replaced by the
// new file, never written through.
//
// The temporary is ".NAME.tmp-XXXXXX" in the target's folder (NAME cut to 200
// bytes). Its writer holds an exclusive lock (flock) on it from its first
// moment to its rename or removal; a killed writer's lock dies with it. So a
// temporary of that pattern that nobody holds is stale, whatever its age, and
// Create removes those of the same target before it makes its own: a kill
// leaves at most one temporary per file, until the next write of that file.
//
// Example:
//
//   auto file = PendingFile::Create("/home/a/.orvel-cli/auth.json");
//   if (!file.ok()) return file.error();
//   PLATFORM_RETURN_IF_ERROR(file->Write(text));
//   PLATFORM_RETURN_IF_ERROR(file->Commit(0600, /*sync=*/true));
//
// Not thread-safe. The destructor removes a temporary that was not
// committed.

#ifndef PLATFORM_FS_PENDING_FILE_H_
#define PLATFORM_FS_PENDING_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::fs {

class PendingFile {
 public:
  // Removes the stale temporaries of `path`, then makes a new one (mode
  // 0600 until Commit). The folder must exist. Error: "open PATH: <cause>".
  static Result<PendingFile> Create(std::string path);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // The target.
  const std::string& path() const { return path_; }

  // Appends `data` to the temporary, unbuffered. Error: "write PATH: ...".
  Status Write(std::string_view data);

  // Gives the temporary exactly `mode` (the umask does not apply), with
  // `sync` flushes it to disk, and renames it over the target (then, with
  // `sync`, flushes the folder too). Errors: "chmod PATH: ...",
  // "sync PATH: ...", "close PATH: ...", "rename TEMP PATH: ..." (e.g. when
  // the target is a folder); after any of them the target is as it was and
  // the temporary is gone. Called once.
  Status Commit(mode_t mode, bool sync);

 private:
  PendingFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

  std::string path_;
  std::string temp_;  // "" once renamed or removed
  int fd_ = -1;       // holds the lock on the temporary
};

}  // namespace platform::fs

#endif  // PLATFORM_FS_PENDING_FILE_H_
