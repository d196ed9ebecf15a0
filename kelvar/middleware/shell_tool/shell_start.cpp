/*
 * Works out which shells to try. A configured path is checked and used alone. Otherwise a fixed
 * list of names, led by $SHELL, is resolved and deduplicated by resolved path in list order. Two
 * helpers tell a missing shell from other start failures and build the error that names every
 * shell tried.
 */
#include "kelvar/middleware/shell_tool/shell_start.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/process/look_path.h"
#include "platform/text/join.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {

using platform::Error;
using platform::Result;

Result<std::string> ResolveExecutable(std::string_view name) {
  std::string path(platform::text::TrimSpace(name));
  if (path.empty()) return Error("empty executable", platform::kInvalidArgument);
  // Names without a leading slash go to the PATH lookup. Absolute paths are checked here: they
  // must exist, not be a directory, and carry at least one execute bit, whoever it belongs to.
  if (!path.starts_with("/")) return platform::process::LookPath(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + path);
  if (S_ISDIR(st.st_mode)) return Error("is a directory", platform::kInvalidArgument);
  if ((st.st_mode & 0111) == 0) return Error("permission denied", platform::kPermission);
  return path;
}

std::vector<std::string> DefaultShellCandidates() {
  std::vector<std::string> names;
  // A non-blank $SHELL comes first, so it may repeat one of the fixed names below; the resolver
  // drops the repeat.
  if (const char* shell = std::getenv("SHELL")) {
    std::string_view trimmed = platform::text::TrimSpace(shell);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  for (const char* name : {"sh", "/bin/sh", "/usr/bin/sh", "bash", "/bin/bash", "/usr/bin/bash", "zsh", "/bin/zsh",
                           "/usr/bin/zsh", "/busybox/sh"}) {
    names.emplace_back(name);
  }
  return names;
}

Result<std::vector<ShellSpec>> ResolveShellCandidates(const Config& cfg) {
  // A configured shell_path gives just that shell or its error, with no fallback to the defaults.
  if (!cfg.shell_path.empty()) {
    auto path = ResolveExecutable(cfg.shell_path);
    if (!path.ok()) {
      return platform::Wrap("configured shell_path " + platform::text::Quote(cfg.shell_path) + " is not executable",
                            path.error());
    }
    return std::vector<ShellSpec>{{*path, cfg.shell_args}};
  }
  std::vector<ShellSpec> candidates;
  for (const std::string& name : DefaultShellCandidates()) {
    auto path = ResolveExecutable(name);
    // Unresolvable names are skipped. When two names resolve to one path (for example "sh" and
    // "/bin/sh" with /bin on PATH), only the first is kept.
    if (!path.ok()) continue;
    bool taken =
        std::any_of(candidates.begin(), candidates.end(), [&](const ShellSpec& shell) { return shell.path == *path; });
    if (!taken) candidates.push_back({*path, cfg.shell_args});
  }
  if (candidates.empty()) return Error("no shell executable found; configure shell_tool.shell_path");
  return candidates;
}

bool IsShellStartupMissing(const Error& error) {
  // Either the not-found code or that text anywhere in the message counts as missing.
  return error.Is(platform::kNotFound) || error.text().find("no such file or directory") != std::string::npos;
}

Error NoRunnableShell(const std::vector<std::string>& tried, const Error& last) {
  return Error("no runnable shell found; tried " + platform::text::Join(tried, ", ") +
               "; configure shell_tool.shell_path (last error: " + last.text() + ")");
}

}  // namespace kelvar::middleware::shell_tool
