// -----------------------------------------------------------------------------
// File: exec_lookup.h
// -----------------------------------------------------------------------------
//
// Finds the command-line tools the doctor diagnoses, also when the PATH it
// inherited lacks the folders where such tools are commonly installed. All
// lookups are synchronous, touch only the file system and the environment
// (read afresh at each call), never start a process, and give "not found" as
// nullopt. Returned paths are built from the inputs: never canonicalised.
//
// Example:
//
//   std::vector<std::string> extra = ExtraBinDirs();
//   if (auto bun = LookupWithExtraDirs("bun", extra)) Probe(*bun);

#ifndef LUMORA_DOCTOR_SRC_LOOKUP_EXEC_LOOKUP_H_
#define LUMORA_DOCTOR_SRC_LOOKUP_EXEC_LOOKUP_H_

#include <optional>
#include <string>
#include <vector>

namespace lumora_doctor::lookup {

// True when `name`, read as a path, has two or more components ("bin/git",
// "./git", "/usr/bin/git", "~/bin/git"); "git", "git/" and "/" are bare.
bool LooksLikePath(const std::string& name);

// True when `path`, following symbolic links, is a regular file that the
// current user may execute.
bool IsExecutableFile(const std::string& path);

// Looks `name` up like a shell: a path-like name (with a known working
// directory) is tested only as itself, made absolute against the working
// directory; any other name is tried in each PATH entry in order (an empty
// entry means the working directory; a leading "~" component is replaced by
// a non-empty HOME). nullopt when PATH is unset or nothing usable is found.
std::optional<std::string> FindExecutable(const std::string& name);

// The extra folders searched after PATH: ~/.bun/bin, ~/.local/bin,
// ~/.cargo/bin, /opt/homebrew/bin, /opt/homebrew/sbin, /usr/local/bin; empty
// when the user's home directory is unknown.
std::vector<std::string> ExtraBinDirs();

// FindExecutable(name), else the first of `dirs` holding `name` as a regular
// file (execute permission is not required there).
std::optional<std::string> LookupWithExtraDirs(const std::string& name, const std::vector<std::string>& dirs);

// The first of `dirs` (joined with `name`) whose entry, with links resolved,
// is a regular file that is either a ".js" file (any case) or has an execute
// bit. Returns the unresolved joined path. An empty list finds nothing.
std::optional<std::string> FindInDirs(const std::string& name, const std::vector<std::string>& dirs);

}  // namespace lumora_doctor::lookup

#endif  // LUMORA_DOCTOR_SRC_LOOKUP_EXEC_LOOKUP_H_
