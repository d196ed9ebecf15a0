/*
 * Resolves a command name to an executable path. A name with a slash is only checked, and any
 * other name is tried in each directory of the PATH list in order. Every failure is wrapped in an
 * exec: "NAME" error, and CheckExecutable is the test shared by both branches and by IsExecutable.
 */
#include "platform/process/look_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::process {
namespace {

// A name in double quotes, with backslash and double quote escaped; other
// bytes are kept as they are.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Error LookupError(std::string_view name, Error cause) { return Wrap("exec: " + Quote(name), std::move(cause)); }

// Ok when `path` is a non-directory the current user may execute.
Status CheckExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + path);
  // stat follows links, so a link to a directory is refused as well; EISDIR with an empty context
  // reads as "is a directory".
  if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR, "");
  // AT_EACCESS makes the check use the effective ids.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return Error::FromErrno(errno, "");
  return OkStatus();
}

}  // namespace

bool IsExecutable(const std::string& path) { return CheckExecutable(path).ok(); }

Result<std::string> LookPath(std::string_view name, std::optional<std::string_view> path_list) {
  std::string file(name);
  if (file.find('/') != std::string::npos) {
    Status ok = CheckExecutable(file);
    if (!ok.ok()) return LookupError(name, ok.error());
    return file;
  }
  if (!path_list) {
    const char* env = std::getenv("PATH");
    if (env != nullptr) path_list = std::string_view(env);
  }
  // A list that is given but empty still yields one empty entry, so "." is searched once.
  if (!file.empty() && path_list) {
    std::string_view rest = *path_list;
    for (;;) {
      size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      // An empty entry, as in "a::b" or a trailing colon, means the current directory, so "tool"
      // is tried as "./tool".
      if (dir.empty()) dir = ".";
      // A trailing slash is not doubled: "/bin/" and "tool" give "/bin/tool".
      std::string candidate = dir.back() == '/' ? dir + file : dir + "/" + file;
      if (IsExecutable(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return LookupError(name, Error("executable file not found in $PATH", kNotFound));
}

}  // namespace platform::process
