// -----------------------------------------------------------------------------
// File: file_provider.h
// -----------------------------------------------------------------------------
//
// The one way the file, memory and skill tools and the session transcripts
// reach the file system. An implementation decides which paths may be read or
// written and how a path argument maps to a file; callers only see logical
// paths (cleaned, Unicode NFC) and error values. A path names a file stored
// in any normal form; what does not exist yet is created as written.
//
// LocalFileProvider (local_file_provider.h) serves the local disk under a
// PermissionModel; kelvar::memory wraps any provider in one confined to a
// single folder.
//
// Example:
//
//   std::shared_ptr<FileProvider> files = std::make_shared<LocalFileProvider>(model);
//   auto text = files->Read("notes/a.txt");
//   if (!text.ok()) return platform::Wrap("load notes", text.error());
//
// Every operation is safe to call from several threads at once.

#ifndef FENNIX_FILEPROVIDER_FILE_PROVIDER_H_
#define FENNIX_FILEPROVIDER_FILE_PROVIDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/files.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace fennix::fileprovider {

// Edit holds a whole file in memory (and a copy while it replaces the text):
// it refuses files larger than this.
inline constexpr size_t kMaxEditBytes = size_t{16} << 20;  // 16 MiB

// How many files GrepMatches names that were not searched whole.
inline constexpr size_t kMaxNamedUnsearched = 20;

// What Grep found: the first matching lines, as many as fit in the byte
// budget it was given, and how many matching lines came after them; and the
// files in which it could not tell whether there was a match, since a
// search that found nothing in them is no answer that they hold none.
struct GrepMatches {
  // "relpath:lineno:line" in walk order, relpath as the name is stored. A line of 64 KiB or more is shown
  // as "relpath:lineno:[line cut: only bytes A to B of its N are shown] "
  // and a piece around its first match; a binary file (a NUL byte among its
  // first 64 KiB) that matches is the one line "Binary file relpath matches".
  std::vector<std::string> lines{};
  size_t more = 0;  // matching lines found after `lines` was full
  // "relpath: why" of the first kMaxNamedUnsearched files not searched whole
  // (one that could not be opened or read to its end, a long line that a
  // match longer than the pieces it was searched in could have matched, a
  // folder that could not be read: "relpath: open PATH: why"), in
  // walk order, and how many more there were.
  std::vector<std::string> unsearched{};
  size_t more_unsearched = 0;
};

// The most of a file's text that a tool hands the model in one answer: the
// head of a file, matching lines, a range of lines. It is above anything the
// context manager passes on whole with its defaults (50,000 characters, each
// of up to four bytes), so every answer that reached the model whole before
// still does, while a huge file costs no more memory than this.
inline constexpr size_t kMaxShownBytes = size_t{256} << 10;  // 256 KiB

// One directory entry as ListWithInfo reports it.
struct DirEntryInfo {
  std::string name;     // the entry's name as the file system stores it
  bool is_dir = false;  // a directory (a link to one is not)
  int64_t size = 0;     // bytes, as the file system reports them
  int64_t ctime = 0;    // always 0
};

// Errors of the OS read as "open PATH: no such file or directory" and carry
// the platform codes (kNotFound, kPermission, ...), so callers can tell a
// missing file from other failures.
class FileProvider {
 public:
  virtual ~FileProvider() = default;

  // The absolute logical form of `path`.
  virtual platform::Result<std::string> AbsPath(std::string_view path) const = 0;

  // Appends `text` to the file, creating it and its folders when missing. The
  // text lands whole or not at all: a failed write leaves the file as it was.
  virtual platform::Status Append(std::string_view path, std::string_view text) const = 0;

  // Whether `path` may be read / written, with the refusal as the error.
  virtual platform::Status CheckReadablePath(std::string_view path) const = 0;
  virtual platform::Status CheckWritablePath(std::string_view path) const = 0;

  // Removes a file or an empty folder.
  virtual platform::Status Delete(std::string_view path) const = 0;

  // Replaces the first occurrence of `old_text` in the file by `new_text` and
  // writes the file back atomically; fails with "string not found in file: "
  // and the path when `old_text` does not occur, and with "file is too large
  // to edit: PATH (N bytes; the limit is kMaxEditBytes)" above that size,
  // without reading more than the limit.
  virtual platform::Status Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const = 0;

  // "base_dir", "readable_dirs" and "writable_dirs", for display.
  virtual std::map<std::string, std::string> GetPermissionInfo() const = 0;

  // Lines "relpath:lineno:line" of every file under `dir` (or of `dir` itself
  // when it is a file, under its own name, as a search of its folder names
  // it) that match the RE2 `pattern`, in
  // the forms GrepMatches describes; every line is searched, whatever its
  // length, in bounded memory. The lines are kept while they fit in
  // `max_bytes` (each counted with one line feed after it); from the first
  // that does not fit on, matching lines are only counted, so a search with
  // millions of hits holds no more than `max_bytes` of them. With `secrets` (none when null), each file is read
  // with them masked, as one stream, before it is split into lines: lines
  // are matched, kept and counted against `max_bytes` as masked, so no cut
  // shows a piece of a secret, and one split across lines is masked whole
  // (its line breaks stay, so the line numbers hold).
  virtual platform::Result<GrepMatches> Grep(std::string_view dir, std::string_view pattern, size_t max_bytes,
                                             const platform::text::KnownSecrets* secrets) const = 0;

  // Entry names of a folder, sorted by name.
  virtual platform::Result<std::vector<std::string>> List(std::string_view dir) const = 0;
  virtual platform::Result<std::vector<DirEntryInfo>> ListWithInfo(std::string_view dir) const = 0;

  // Creates a folder and its missing parents.
  virtual platform::Status Mkdir(std::string_view path) const = 0;

  // The whole content of a regular file.
  virtual platform::Result<std::string> Read(std::string_view path) const = 0;

  // The content of a regular file handed to `take` in order, in pieces of at
  // most `chunk_bytes`, so that a large file is never held whole. Fails as
  // Read does; an error of `take` stops the reading and is returned.
  virtual platform::Status ReadChunks(std::string_view path, size_t chunk_bytes,
                                      const std::function<platform::Status(std::string_view)>& take) const = 0;

  // The first `max_bytes` bytes of a regular file and its size, without
  // reading the rest: a huge file costs no more than `max_bytes`.
  virtual platform::Result<platform::fs::FileHead> ReadHead(std::string_view path, size_t max_bytes) const = 0;

  // Paths (relative to `dir`, NFC) of every non-folder entry below `dir`,
  // depth first in name order, links not followed.
  virtual platform::Result<std::vector<std::string>> Walk(std::string_view dir) const = 0;

  // Replaces the file's content atomically, creating missing folders. A
  // file or folder that does not exist in any normal form is created under
  // the bytes the caller wrote, the name other programs will look for.
  virtual platform::Status Write(std::string_view path, std::string_view data) const = 0;
};

}  // namespace fennix::fileprovider

#endif  // FENNIX_FILEPROVIDER_FILE_PROVIDER_H_
