// -----------------------------------------------------------------------------
// File: files.h
// -----------------------------------------------------------------------------
//
// File operations that must not lose data.
//
//   * AtomicReplace writes a whole new content under a unique temporary name in
//     the target's folder, flushes it to disk, and renames it over the target;
//     an existing target's mode is kept, a new file gets `mode`. On any failure
//     the temporary file is removed and the target is untouched. A link at the
//     target is replaced (a cache a stranger may have linked elsewhere);
//     AtomicReplaceBehindLinks writes the file behind it instead, for files a
//     person keeps linked into their dotfiles.
//   * AppendBytes appends with a single write; when that write fails or is
//     short, the file is cut back to its former length, so no partial record
//     is ever left behind.
//   * ReadFile and ReadFileLimited read regular files only: a FIFO, socket or
//     device is refused at once instead of blocking the caller;
//     ReadFileNoFollow also refuses a symbolic link.
//
// Errors read like the OS errors other tools print: "open PATH: no such file
// or directory" (code kNotFound), "write PATH: no space left on device".
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(MakeDirs(Dir(path), 0700));
//   PLATFORM_RETURN_IF_ERROR(AtomicReplace(path, json_text, 0600));
//   auto text = ReadFileLimited(path, 1 << 20);
//   if (!text.ok() && text.error().Is(kTooLarge)) ...
//
// All functions are thread-safe; they hold no state between calls.

#ifndef PLATFORM_FS_FILES_H_
#define PLATFORM_FS_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::fs {

// The error code of ReadFileLimited for a file above its limit.
inline constexpr std::string_view kTooLarge = "too_large";

// The whole content of the regular file at `path`. Fails with
// "open PATH: ..." when it cannot be opened, "read PATH: is a directory" for a
// directory, "read PATH: not a regular file" (kInvalidArgument) for a FIFO,
// socket or device, and "read PATH: ..." on a read error.
Result<std::string> ReadFile(const std::string& path);

// ReadFile that refuses a symbolic link at `path` instead of following it,
// with "open PATH: too many levels of symbolic links" (links among the
// folders above are followed). For a caller that has looked at the entry
// with lstat and must not read through a link put there since.
Result<std::string> ReadFileNoFollow(const std::string& path);

// Reads at most `limit` bytes; fails with code "too_large" ("read PATH: file
// is larger than N bytes") when the file holds more. Never reads more than
// limit + 1 bytes. Otherwise fails like ReadFile.
Result<std::string> ReadFileLimited(const std::string& path, size_t limit);

// Hands the content of the regular file at `path` to `take` in order, in
// pieces of at most `chunk` bytes read into one reused buffer, so that a large
// file never costs more memory than one piece. Fails like ReadFile; an error
// of `take` stops the reading and is returned as it is.
Status ReadFileChunks(const std::string& path, size_t chunk, const std::function<Status(std::string_view)>& take);

// The start of a file, as ReadFileHead reads it.
struct FileHead {
  std::string data;   // the first bytes, at most as many as asked for
  uint64_t size = 0;  // the file's size in bytes (at least data.size())
  bool cut = false;   // the file holds more than `data`
};

// The first `max` bytes of the regular file at `path` and its size, reading
// no more than max + 1 bytes whatever the file's size (the extra byte tells a
// file that grew while it was read). Fails like ReadFile.
Result<FileHead> ReadFileHead(const std::string& path, size_t max);

// Replaces the content of `path` by `data` atomically: readers see the old or
// the new content, never a mix, and after a crash one of the two is on disk.
// The file gets the mode of the regular file it replaces, else exactly `mode`
// (the umask does not apply). A symbolic link at `path` is replaced by a new
// file with `mode` (the link is not followed, not even for its mode). The
// folder must exist. Fails with "open PATH: ..." when no temporary file can
// be made, "write PATH: ...", "sync PATH: ...", or "rename TEMP PATH: ..."
// (e.g. when `path` is a directory); then no temporary file remains. It
// writes through a PendingFile (pending_file.h): a writer killed before its
// rename leaves its temporary (".NAME.tmp-XXXXXX") behind, and the next call
// for the same file removes every such temporary that no live writer holds.
Status AtomicReplace(const std::string& path, std::string_view data, mode_t mode = 0644);

// The file a write of `path` changes when a symbolic link standing at `path`
// is the person's own and must stay (a dotfiles manager such as GNU stow
// links ~/.app/config.json into a dotfiles folder): the entry the links lead
// to, followed one at a time as the system follows them, named by its
// folder without links, so that a temporary made beside it lands in that
// folder. A link that leads nowhere gives the missing file it names, to be
// made there. `path` itself, unchanged, when no link stands there (a file,
// nothing yet, or a path that cannot be looked at: the write then fails as
// it would). Errors: "open PATH: too many levels of symbolic links" for
// links that loop (more than 40 in a row, as the system counts); "open PATH:
// is a directory" when they lead to a folder; "readlink L: ...", and
// "lstat F: ..." for the folder of the file they name when it cannot be
// resolved (missing, say).
Result<std::string> FileBehindLinks(const std::string& path);

// AtomicReplace of FileBehindLinks(path): a link at `path` stays, and the
// file it leads to gets `data` atomically, by a temporary beside that file,
// with AtomicReplace's modes (that file's own when it is a regular file,
// else `mode`). Without a link it is AtomicReplace(path, ...). Errors:
// FileBehindLinks's and AtomicReplace's.
Status AtomicReplaceBehindLinks(const std::string& path, std::string_view data, mode_t mode = 0644);

// Appends `data` to `path` in one write, creating the file with `mode` less
// the umask when missing; empty `data` only makes sure that the file exists.
// Concurrent appends from threads or processes never interleave. When the
// write fails or is short the file is cut back to its former length and
// "write PATH: ..." (or "write PATH: short write") is returned.
Status AppendBytes(const std::string& path, std::string_view data, mode_t mode = 0644);

// AppendBytes onto `fd`, a descriptor opened with O_APPEND that the caller
// keeps; `path` only names the file in errors.
Status AppendBytesTo(int fd, const std::string& path, std::string_view data);

// Writes all of `data` to the open descriptor `fd`, going on after
// interruptions and partial writes; false, with errno set, when a write fails.
bool WriteAll(int fd, std::string_view data);

// Creates `path` and its missing parents with `mode` less the umask (like
// mkdir -p). An existing directory is success; fails with "mkdir P: ..." for
// the first prefix P that cannot be created or is not a directory.
Status MakeDirs(const std::string& path, mode_t mode = 0755);

// Best effort: flushes the folder `dir` to disk, so that names made,
// renamed or removed in it outlast a crash; a caller flushes the files'
// data itself before. A symbolic link at `dir` is followed: the folder it
// leads to holds those names. Failures are ignored (a file system that
// cannot flush folders loses nothing more by the attempt).
void SyncDirectory(const std::string& dir);

// The names in directory `dir`, without "." and "..", in the order the file
// system gives them. Empty when `dir` cannot be read: callers are sweeps and
// checks for which a missing folder holds nothing.
std::vector<std::string> EntryNames(const std::string& dir);

}  // namespace platform::fs

#endif  // PLATFORM_FS_FILES_H_
