#include "fennix/fileprovider/os_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

std::string ToOsPath(std::string_view logical) {
  if (IsAscii(logical)) return std::string(logical);
  std::string out = logical.starts_with('/') ? "/" : "";
  bool missing = false;
  for (const std::string& component : platform::text::SplitNonEmpty(logical, '/')) {
    std::string nfd = platform::text::ToNfd(component);
    std::string candidate = out;
    AppendComponent(&candidate, nfd);
    if (!missing && !IsAscii(component) && !Exists(candidate)) {
      std::string nfc = platform::text::ToNfc(component);
      std::string alternative = out;
      AppendComponent(&alternative, nfc);
      if (nfc != nfd && Exists(alternative)) {
        out = std::move(alternative);
        continue;
      }
      // Neither form is on disk: this component and all below it are new.
      missing = true;
    }
    out = std::move(candidate);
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
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(next.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (n < 0) return platform::Error::FromErrno(errno, "readlink " + next);
    target.resize(static_cast<size_t>(n));
    std::vector<std::string> parts = platform::text::SplitNonEmpty(target, '/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(std::move(*it));
    if (target.starts_with('/')) resolved = "/";
  }
  return resolved;
}

}  // namespace fennix::fileprovider
