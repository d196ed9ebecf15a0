// -----------------------------------------------------------------------------
// File: local_file_provider.h
// -----------------------------------------------------------------------------
//
// The FileProvider of the local disk. Every operation makes its path argument
// absolute against the model's base folder (AbsPath), checks it against the
// readable or writable folders, and then hands the OS the name under which the
// file is stored, in whichever normal form that is, or, for a file or folder
// it creates, the bytes the caller wrote (see os_path.h).
//
//   * Read refuses anything but a regular file (a FIFO or a device would hang
//     or never end); Grep skips such entries.
//   * Write and Edit replace the file atomically under a unique temporary name
//     beside it, keeping an existing file's mode (new files get 0644); on
//     failure the temporary file is removed and the old content stays.
//   * Write, Edit, Append and Delete of one path are serialised through a
//     per-path lock, so concurrent rewrites never lose an update.
//   * Append writes the text with one write and cuts the file back when that
//     write fails, so no partial text is ever left behind.
//
// Example:
//
//   LocalFileProvider files({.base_dir = "/w", .readable_dirs = {"/w"}, .writable_dirs = {"/w"}});
//   PLATFORM_RETURN_IF_ERROR(files.Write("notes/a.txt", "hello\n"));
//   auto found = files.Grep("notes", "hel+o", 4096, nullptr);   // found->lines: {"a.txt:1:hello"}
//
// Thread safety: all operations may run concurrently. Providers that may
// write the same files (say one over a workspace and one over a folder inside
// it) should share one PathLocks table.

#ifndef FENNIX_FILEPROVIDER_LOCAL_FILE_PROVIDER_H_
#define FENNIX_FILEPROVIDER_LOCAL_FILE_PROVIDER_H_

#include <sys/types.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "fennix/fileprovider/path_lock.h"
#include "fennix/fileprovider/permission_model.h"

namespace fennix::fileprovider {

class LocalFileProvider final : public FileProvider {
 public:
  // `locks` is shared with other providers that may touch the same files;
  // null gives the provider a table of its own.
  explicit LocalFileProvider(PermissionModel model, std::shared_ptr<PathLocks> locks = nullptr);
  LocalFileProvider(const LocalFileProvider&) = delete;
  LocalFileProvider& operator=(const LocalFileProvider&) = delete;

  const PermissionModel& model() const { return model_; }

  // Never fails (the model's AbsPath).
  platform::Result<std::string> AbsPath(std::string_view path) const override;
  // The file stays open after the first append (a few files at a time, the
  // least recently appended closed first): a later append to the same path
  // skips the permission check and the open when one stat shows that the path
  // still leads to the very file that was checked and opened; anything else
  // (the file replaced, removed, or a link planted on the way) goes through
  // the whole check again.
  platform::Status Append(std::string_view path, std::string_view text) const override;
  platform::Status CheckReadablePath(std::string_view path) const override;
  platform::Status CheckWritablePath(std::string_view path) const override;
  platform::Status Delete(std::string_view path) const override;
  platform::Status Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const override;
  std::map<std::string, std::string> GetPermissionInfo() const override;
  // A pattern that does not compile fails with the RE2 message before any
  // permission check. Entries that are not regular files (or links to
  // regular files inside the readable folders) are skipped; files that cannot
  // be opened (other than ones removed meanwhile) and folders below `dir`
  // that cannot be read are named as unsearched, and the search goes on.
  platform::Result<GrepMatches> Grep(std::string_view dir, std::string_view pattern, size_t max_bytes,
                                     const platform::text::KnownSecrets* secrets) const override;
  platform::Result<std::vector<std::string>> List(std::string_view dir) const override;
  // Entries whose information cannot be read (removed meanwhile) are left out.
  platform::Result<std::vector<DirEntryInfo>> ListWithInfo(std::string_view dir) const override;
  platform::Status Mkdir(std::string_view path) const override;
  // "read PATH: is a directory" for a folder, "read PATH: not a regular file"
  // for FIFOs, devices and sockets.
  platform::Result<std::string> Read(std::string_view path) const override;
  // Checks the path once, as Read does, and reads from the file it opened.
  platform::Status ReadChunks(std::string_view path, size_t chunk_bytes,
                              const std::function<platform::Status(std::string_view)>& take) const override;
  // Fails as Read does.
  platform::Result<platform::fs::FileHead> ReadHead(std::string_view path, size_t max_bytes) const override;
  // Fails with "not a directory: PATH" (as given) when `dir` is not a folder.
  platform::Result<std::vector<std::string>> Walk(std::string_view dir) const override;
  platform::Status Write(std::string_view path, std::string_view data) const override;

 private:
  struct Target {
    std::string written;  // absolute, cleaned, the caller's bytes
    std::string os;       // the name handed to the OS
  };
  enum class Access { kRead, kWrite };
  platform::Result<Target> Resolve(std::string_view path, Access access) const;
  platform::Status WriteLocked(const Target& target, std::string_view data) const;

  // A file kept open for appending, checked when it was opened.
  struct AppendHandle {
    AppendHandle(std::string written, std::string os, int fd, dev_t dev, ino_t ino);
    AppendHandle(const AppendHandle&) = delete;
    AppendHandle& operator=(const AppendHandle&) = delete;
    ~AppendHandle();
    const std::string written;  // the path it was opened for, as the caller wrote it
    const std::string os;
    const int fd;
    const dev_t dev;
    const ino_t ino;
  };
  std::shared_ptr<AppendHandle> FindAppendHandle(const std::string& written) const;
  void DropAppendHandle(const std::shared_ptr<AppendHandle>& handle) const;
  void KeepAppendHandle(std::shared_ptr<AppendHandle> handle) const;

  PermissionModel model_;
  std::shared_ptr<PathLocks> locks_;
  mutable std::mutex append_mu_;
  // Oldest first; guarded by append_mu_. A handle in use stays open until its
  // user lets go of it, even when dropped from the list meanwhile.
  mutable std::vector<std::shared_ptr<AppendHandle>> append_handles_;
};

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_LOCAL_FILE_PROVIDER_H_
