// -----------------------------------------------------------------------------
// File: path_util.h
// -----------------------------------------------------------------------------
//
// Path helpers the lookups share: splitting a path into components the way
// path equality sees them, splitting a PATH-style list into its folders,
// canonical resolution, and the JavaScript
// entry-point test (a codex installed by a JavaScript package manager is often
// a link to a ".js" file that node, or the desktop host's bundled runtime,
// must start).
//
// Example:
//
//   PathComponents("/a//b/./c/");   // {"/", "a", "b", "c"}
//   PathListEntries("/bin::/usr/bin:");  // {"/bin", "/usr/bin"}
//   if (EndsWithJs(CanonicalOr(program))) RunWithNode(program);

#ifndef LUMORA_DOCTOR_SRC_LOOKUP_PATH_UTIL_H_
#define LUMORA_DOCTOR_SRC_LOOKUP_PATH_UTIL_H_

#include <string>
#include <vector>

namespace lumora_doctor::lookup {

// The components of `path`: "/" first for an absolute path, then its pieces
// without empty ones, and without "." except in the first position.
std::vector<std::string> PathComponents(const std::string& path);

// The entries of a PATH-style `list`: the pieces between colons, in order,
// without empty ones.
std::vector<std::string> PathListEntries(const std::string& list);

// The absolute path of `path` with every symbolic link resolved, or `path`
// itself when it cannot be resolved (missing, dangling, unreadable).
std::string CanonicalOr(const std::string& path);

// True when `path` (invalid UTF-8 replaced), ASCII-lower-cased, ends in ".js".
bool EndsWithJs(const std::string& path);

}  // namespace lumora_doctor::lookup

#endif  // LUMORA_DOCTOR_SRC_LOOKUP_PATH_UTIL_H_
