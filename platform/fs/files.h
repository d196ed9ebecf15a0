// -----------------------------------------------------------------------------
// File: files.h
// -----------------------------------------------------------------------------
//
// File operations that must not lose data.
//
//   * AtomicReplace writes a whole new content under a unique temporary name in
//     the target's folder, flushes it to disk, and renames it over the target;
//     an existing target's mode is kept, a new file gets `mode`. On any failure
//     the temporary file is removed and the target is untouched.
//   * AppendLine appends one line (a line feed is added) with a single write;
//     when that write fails or is short, the file is cut back to its former
//     length, so no partial line is ever left behind.
//
// Errors read like the OS errors other tools print: "open PATH: no such file
// or directory" (code kNotFound), "write PATH: no space left on device".

#ifndef PLATFORM_FS_FILES_H_
#define PLATFORM_FS_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::fs {

Result<std::string> ReadFile(const std::string& path);

// Reads at most `limit` bytes; fails with code "too_large" when the file holds
// more. Never reads more than limit + 1 bytes.
Result<std::string> ReadFileLimited(const std::string& path, size_t limit);

Status AtomicReplace(const std::string& path, std::string_view data, mode_t mode = 0644);
Status AppendLine(const std::string& path, std::string_view line, mode_t mode = 0644);

// Creates `path` and its missing parents with `mode` (like mkdir -p).
Status MakeDirs(const std::string& path, mode_t mode = 0755);

}  // namespace platform::fs

#endif  // PLATFORM_FS_FILES_H_
