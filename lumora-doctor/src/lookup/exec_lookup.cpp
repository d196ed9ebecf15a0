/*
 * Resolves program names to file paths the way a shell would, then falls back to fixed extra
 * folders. A name with a directory part is made absolute against the working directory and tested
 * alone. A bare name walks PATH, expanding a leading "~" from HOME. LookupWithExtraDirs adds
 * folders where a plain regular file is enough. FindInDirs tests the link-resolved target but
 * returns the unresolved path.
 */
#include "lumora-doctor/src/lookup/exec_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "lumora-doctor/src/host/environment.h"
#include "lumora-doctor/src/host/product_home.h"
#include "lumora-doctor/src/lookup/path_util.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::lookup {
namespace {

using host::JoinPath;

// getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096 until
// the path fits. Any other errno gives nullopt, which makes FindExecutable fall back to the PATH
// walk.
std::optional<std::string> WorkingDirectory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  // The buffer is larger than the path, so it is cut at the first NUL.
  if (const size_t end = buffer.find('\0'); end != std::string::npos) buffer.resize(end);
  return buffer;
}

// Only leading "." components are dropped; later components are joined as written. With cwd /r,
// "./build/tool" becomes /r/build/tool.
std::string MakeAbsolute(const std::string& name, const std::string& cwd) {
  if (!name.empty() && name.front() == '/') return name;
  std::string out = cwd;
  bool leading = true;
  for (const std::string& part : PathComponents(name)) {
    if (leading && part == ".") continue;
    leading = false;
    out = host::JoinPath(out, part);
  }
  return out;
}

std::string ExpandTilde(const std::string& entry) {
  // Only "~" or "~/..." is expanded; "~user/..." and a "~" elsewhere stay literal.
  if (entry != "~" && entry.rfind("~/", 0) != 0) return entry;
  const char* home = std::getenv("HOME");
  // An unset, empty or non-UTF-8 HOME leaves the entry unchanged, so "~/b" is then looked up
  // literally.
  if (home == nullptr || *home == '\0' || !platform::text::IsValidUtf8(home)) return entry;
  std::string out = home;
  std::vector<std::string> parts = PathComponents(entry);
  // parts[0] is the "~" itself, so the join starts at index 1: "~/b" with HOME=/r gives /r/b.
  for (size_t i = 1; i < parts.size(); ++i) out = host::JoinPath(out, parts[i]);
  return out;
}

bool IsRegularFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file passes.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LooksLikePath(const std::string& name) { return PathComponents(name).size() >= 2; }

bool IsExecutableFile(const std::string& path) { return IsRegularFile(path) && access(path.c_str(), X_OK) == 0; }

std::optional<std::string> FindExecutable(const std::string& name) {
  std::optional<std::string> cwd = WorkingDirectory();
  // A path-like name that is not found ends the lookup; PATH is never consulted for it.
  if (cwd && LooksLikePath(name)) {
    std::string candidate = MakeAbsolute(name, *cwd);
    if (IsExecutableFile(candidate)) return candidate;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    // For the last entry colon is npos and substr takes the rest. "a::b" yields "a", "" and "b",
    // and the empty entry joins to the bare name, which is tested relative to the working
    // directory.
    size_t colon = rest.find(':');
    std::string dir = ExpandTilde(std::string(rest.substr(0, colon)));
    std::string candidate = host::JoinPath(dir, name);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> ExtraBinDirs() {
  std::optional<std::string> home = host::UserHomeDir();
  if (!home) return {};
  return {host::JoinPath(*home, ".bun/bin"),
          host::JoinPath(*home, ".local/bin"),
          host::JoinPath(*home, ".cargo/bin"),
          "/opt/homebrew/bin",
          "/opt/homebrew/sbin",
          "/usr/local/bin"};
}

std::optional<std::string> LookupWithExtraDirs(const std::string& name, const std::vector<std::string>& dirs) {
  if (auto found = FindExecutable(name)) return found;
  for (const std::string& dir : dirs) {
    std::string candidate = host::JoinPath(dir, name);
    // Unlike the PATH walk, these folders need no execute permission.
    if (IsRegularFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> FindInDirs(const std::string& name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::string candidate = host::JoinPath(dir, name);
    std::string resolved = CanonicalOr(candidate);
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Any of the three execute bits counts here, not access() for the current user; a ".js" target
    // needs none.
    if (EndsWithJs(resolved) || (st.st_mode & 0111) != 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace lumora_doctor::lookup
