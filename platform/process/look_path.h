// -----------------------------------------------------------------------------
// File: look_path.h
// -----------------------------------------------------------------------------
//
// Finds the executable a command name stands for, the way a shell searches
// PATH.
//
// Example:
//
//   auto sh = LookPath("sh");                    // "/usr/bin/sh"
//   auto open = LookPath("open", "/usr/bin:/bin");
//   if (!open.ok() && open.error().Is(kNotFound)) ...
//
// A candidate is accepted when it is not a directory and the current user may
// execute it (access(2) with the effective ids). The result is not made
// absolute and symbolic links are not resolved.

#ifndef PLATFORM_PROCESS_LOOK_PATH_H_
#define PLATFORM_PROCESS_LOOK_PATH_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::process {

// Looks `name` up.
//   * A name containing "/" is checked as it stands and returned unchanged;
//     errors: `exec: "NAME": stat NAME: no such file or directory` (code
//     kNotFound), `exec: "NAME": is a directory`, `exec: "NAME": permission
//     denied` (code kPermission).
//   * Any other name is tried in each directory of `path_list` (colon
//     separated; an empty entry means the current directory, and a result
//     found there is returned as "./NAME"), in order; the first acceptable
//     candidate wins. None: `exec: "NAME": executable file not found in $PATH`
//     (code kNotFound). An empty name fails the same way.
// `path_list` defaults to the PATH of this process (unset: nothing is found).
Result<std::string> LookPath(std::string_view name, std::optional<std::string_view> path_list = std::nullopt);

// True when `path` is not a directory and the current user may execute it.
bool IsExecutable(const std::string& path);

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_LOOK_PATH_H_
