// -----------------------------------------------------------------------------
// File: path.h
// -----------------------------------------------------------------------------
//
// Lexical path operations on "/"-separated paths, with rules of their own
// (not std::filesystem's): Clean("") is ".", Clean("a/../..") is "..",
// Clean("/..") is "/", trailing slashes are removed.
//
// Example:
//
//   std::string file = Join({workspace, "notes//a.txt"});  // "/w/notes/a.txt"
//   auto rel = Rel(workspace, file);                        // "notes/a.txt"
//   bool inside = rel.ok() && *rel != ".." && !rel->starts_with("../");
//
// Only Abs, EvalSymlinks, ReadLink, HomeDir and AccountHomeDir look at the
// system; the others are pure. All are thread-safe.

#ifndef PLATFORM_FS_PATH_H_
#define PLATFORM_FS_PATH_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::fs {

// The shortest path equivalent to `path` by purely lexical processing:
// repeated slashes become one, "." elements go, ".." removes the element
// before it (at the root it is dropped), trailing slashes go; "" gives ".".
std::string Clean(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// are empty.
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(const std::vector<std::string>& elems);

// True when `path` starts with "/".
bool IsAbs(std::string_view path);

// `path` made absolute against the current directory, then cleaned. Fails
// only when the current directory is unknown ("getwd: ...").
Result<std::string> Abs(std::string_view path);

// The path of `target` relative to `base`, both cleaned first, such that
// Join({base, result}) equals Clean(target); fails
// ("Rel: can't make T relative to B", code kInvalidArgument, with the
// arguments as passed) when that needs knowledge of the current directory:
// one path absolute and the other not, or `base` reaching above its start.
Result<std::string> Rel(std::string_view base, std::string_view target);

// Last element (Base("/a/b/") is "b", Base("") is ".", Base("///") is "/"),
// everything before it, cleaned (Dir("/a/b") is "/a", Dir("a") is "."), and
// the extension with its dot, from the last dot of the last element
// (Ext("a/b.tar.gz") is ".gz", Ext("a.d/b") is "").
std::string Base(std::string_view path);
std::string Dir(std::string_view path);
std::string Ext(std::string_view path);

// Resolves symbolic links of the whole path (it must exist), like realpath:
// the result is absolute and clean. Fails with "lstat PATH: ...".
Result<std::string> EvalSymlinks(std::string_view path);

// The target of the symbolic link at `path`, as it is written in the link
// (relative to the link's folder unless it starts with "/"), whatever its
// length. Fails with "readlink PATH: ..." ("invalid argument" for a path
// that is no link).
Result<std::string> ReadLink(std::string_view path);

// The user's home directory: $HOME when set and not empty, else
// AccountHomeDir().
std::string HomeDir();

// The home directory that the account database records for the real user;
// "" when it records none.
std::string AccountHomeDir();

}  // namespace platform::fs

#endif  // PLATFORM_FS_PATH_H_
