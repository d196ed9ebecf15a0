#include "fennix/fileprovider/os_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/path.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

constexpr int kMaxLinkHops = 40;

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void AppendComponent(std::string* path, std::string_view component) {
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(component);
}

// `dir` joined with the form of `component` that is on disk: as written
// first, so that of two names differing only in form the one asked for is
// taken, then NFC, then NFD; nullopt when none is.
std::optional<std::string> StoredForm(const std::string& dir, const std::string& component) {
  for (const std::string& form : {component, platform::text::ToNfc(component), platform::text::ToNfd(component)}) {
    std::string candidate = dir;
    AppendComponent(&candidate, form);
    if (Exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string ToOsPath(std::string_view written) {
  if (IsAscii(written)) return std::string(written);
  std::string out = written.starts_with('/') ? "/" : "";
  bool below_new = false;  // a component before this one had no stored form
  for (const std::string& component : platform::text::SplitNonEmpty(written, '/')) {
    if (!below_new && !IsAscii(component)) {
      if (std::optional<std::string> stored = StoredForm(out, component)) {
        out = std::move(*stored);
        continue;
      }
      below_new = true;
    }
    // A new name keeps the caller's bytes: on a file system that stores names
    // as given, they are the only name other programs will look for.
    AppendComponent(&out, component);
  }
  return out.empty() ? "." : out;
}

platform::Result<std::string> RealPath(std::string_view path) {
  std::string resolved;
  if (platform::fs::IsAbs(path)) {
    resolved = "/";
  } else {
    auto cwd = platform::fs::Abs(".");
    if (!cwd.ok()) return cwd.error();
    resolved = *cwd;
  }
  // Components still to visit, the next one at the back.
  std::vector<std::string> pending = platform::text::SplitNonEmpty(path, '/');
  std::reverse(pending.begin(), pending.end());
  int hops = 0;
  bool missing = false;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      resolved = platform::fs::Dir(resolved);
      continue;
    }
    std::string next = resolved;
    AppendComponent(&next, component);
    struct stat st;
    if (missing || ::lstat(next.c_str(), &st) != 0) {
      // Whatever is not there cannot be a link; the operation itself will
      // report a component it cannot reach.
      missing = true;
      resolved = std::move(next);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    if (++hops > kMaxLinkHops) return platform::Error::FromErrno(ELOOP, "resolve " + std::string(path));
    auto link = platform::fs::ReadLink(next);
    if (!link.ok()) return link.error();
    const std::string& target = *link;
    std::vector<std::string> parts = platform::text::SplitNonEmpty(target, '/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(std::move(*it));
    if (target.starts_with('/')) resolved = "/";
  }
  return resolved;
}

}  // namespace fennix::fileprovider
