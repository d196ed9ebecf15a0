// -----------------------------------------------------------------------------
// File: staged_folder.h
// -----------------------------------------------------------------------------
//
// Replacing or removing a whole folder so that, at every moment, whoever
// looks at the target's path (a reader, or the next run after a kill or a
// crash) finds the old folder or the new one complete, never a part of
// either.
//
// The new folder is built beside the target as ".NAME.new-XXXXXX" and then
// swapped in: in one step where the system can exchange two names (Linux
// renameat2 with RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP), else by
// renaming the old folder aside to ".NAME.old-XXXXXX" and the new one in.
// The old folder then takes a ".new-" name and is removed. Removing a folder
// likewise renames it to a ".new-" name first.
//
// Every step runs under an exclusive lock on the parent folder (flock on the
// folder itself, no lock file), so an entry of those names found while the
// lock is held was left by a process killed at work, and is recovered: a
// ".new-" entry is removed; an ".old-" entry is renamed back to the target
// when the target is missing (the kill fell between the two renames of a
// swap), else removed. Begin, RemoveFolder and RecoverFolder recover first.
// Where the parent cannot be locked (a file system without such locks) the
// work goes on without the lock and without recovery.
//
// Example:
//
//   auto staged = StagedFolder::Begin("/p/.claude/skills/orvel-cli", 0755);
//   if (!staged.ok()) return staged.error();
//   ... write the new tree below staged->path() ...
//   PLATFORM_RETURN_IF_ERROR(staged->Commit());
//
// Not thread-safe. An uncommitted StagedFolder removes its folder when
// destroyed; the lock is held until then.

#ifndef PLATFORM_FS_STAGED_FOLDER_H_
#define PLATFORM_FS_STAGED_FOLDER_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/fs/file_lock.h"
#include "platform/result.h"

namespace platform::fs {

class StagedFolder {
 public:
  // Makes the target's missing parents (0755 less the umask), waits for the
  // parent's lock, recovers, and makes the empty new folder with `mode` less
  // the umask. Errors: "mkdir P: ...".
  static Result<StagedFolder> Begin(std::string target, mode_t mode);

  StagedFolder(StagedFolder&& other) noexcept;
  StagedFolder& operator=(StagedFolder&&) = delete;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder();

  // Where the new tree is built.
  const std::string& path() const { return stage_; }

  // Flushes every file and folder of the new tree to disk, puts it at the
  // target in place of whatever stood there (a folder, a file, a symbolic
  // link: never followed), and removes the old. Errors: "exchange S T: ...",
  // "rename A B: ..."; after an error the target is as it was. Called once.
  Status Commit();

 private:
  StagedFolder(std::string target, std::string stage, std::optional<FileLock> lock)
      : target_(std::move(target)), stage_(std::move(stage)), lock_(std::move(lock)) {}

  std::string target_;
  std::string stage_;  // "" once committed
  std::optional<FileLock> lock_;
};

// Removes the folder (or whatever entry) at `target` as described above;
// true when something was there. Errors: "lstat T: ...", "rename T S: ...",
// "remove S: ...".
Result<bool> RemoveFolder(const std::string& target);

// Recovers what killed processes left beside `target`; best effort, and
// without waiting: when another process holds the parent's lock it is at
// work there and nothing is done.
void RecoverFolder(const std::string& target);

}  // namespace platform::fs

#endif  // PLATFORM_FS_STAGED_FOLDER_H_
