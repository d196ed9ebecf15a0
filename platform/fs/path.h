// -----------------------------------------------------------------------------
// File: path.h
// -----------------------------------------------------------------------------
//
// Lexical path operations with the rules of Go's path/filepath on Unix (not
// std::filesystem's): Clean("") is ".", Clean("a/../..") is "..",
// Clean("/..") is "/", trailing slashes are removed.

#ifndef PLATFORM_FS_PATH_H_
#define PLATFORM_FS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::fs {

// The shortest path equivalent to `path` by purely lexical processing.
std::string Clean(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// are empty.
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(const std::vector<std::string>& elems);

bool IsAbs(std::string_view path);

// `path` made absolute against the current directory, then cleaned.
Result<std::string> Abs(std::string_view path);

// The path of `target` relative to `base`, both cleaned first; fails
// ("Rel: can't make T relative to B") when that needs knowledge of the
// current directory.
Result<std::string> Rel(std::string_view base, std::string_view target);

// Last element (Base("/a/b/") is "b", Base("") is "."), everything before it
// (Dir("/a/b") is "/a", Dir("a") is "."), and the extension with its dot.
std::string Base(std::string_view path);
std::string Dir(std::string_view path);
std::string Ext(std::string_view path);

// Resolves symbolic links of the whole path (it must exist), like realpath.
Result<std::string> EvalSymlinks(std::string_view path);

// The user's home directory: $HOME, else the account database's entry.
std::string HomeDir();

}  // namespace platform::fs

#endif  // PLATFORM_FS_PATH_H_
