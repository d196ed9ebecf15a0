/*
 * Measures and judges free space for the product home. CheckDiskSpace picks the home, or its
 * parent when the home is missing, and queries that volume with statvfs. It hands the byte count
 * to JudgeDiskSpace, which compares it with the 100 MiB threshold and formats sizes through
 * HumanSize.
 */
#include "lumora-doctor/src/checks/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "lumora-doctor/src/host/product_home.h"
#include "platform/error.h"

namespace lumora_doctor::checks {
namespace {

constexpr const char* kId = "disk_space_lumora_home";

std::string Format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), pattern, value);
  return buffer;
}

// The folder holding `path` ("." for a relative path of one component), or
// nullopt for the root.
std::optional<std::string> Parent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes were stripped first, so "/home/u/" gives "/home", and "///" collapses to "/",
  // which has no parent.
  if (path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

}  // namespace

std::string HumanSize(uint64_t bytes) {
  constexpr double kKiB = 1024.0;
  constexpr double kMiB = 1048576.0;
  constexpr double kGiB = 1073741824.0;
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  // %.0f rounds, so 1536 bytes (1.5 KiB) prints "2 KiB", and 1073741823 bytes, just under the GiB
  // branch, prints "1024 MiB".
  if (bytes < 1048576) return Format("%.0f KiB", value / kKiB);
  if (bytes < 1073741824) return Format("%.0f MiB", value / kMiB);
  return Format("%.1f GiB", value / kGiB);
}

report::CheckResult JudgeDiskSpace(uint64_t free_bytes, const std::string& target) {
  if (free_bytes < kDiskThresholdBytes) {
    return report::CheckFail(kId, report::CheckCategory::kRequired,
                             "Only " + HumanSize(free_bytes) + " free at " + target + " (need at least " +
                                 HumanSize(kDiskThresholdBytes) + " for daemon logs and rollout jsonl)")
        .WithHint(
            "Free disk space on the volume holding ~/.lumora. The daemon writes logs, rollout jsonl, and pid files "
            "there; ENOSPC causes the worker to crash repeatedly.");
  }
  return report::CheckPass(kId, report::CheckCategory::kRequired, HumanSize(free_bytes) + " free at " + target);
}

report::CheckResult CheckDiskSpace() {
  std::string home = host::LumoraHome();
  std::string target = home;
  struct stat st {};
  // Only the parent one level up is tried; if that is missing too, statvfs fails and the check
  // skips.
  if (stat(home.c_str(), &st) != 0) target = Parent(home).value_or(home);

  struct statvfs vfs {};
  if (statvfs(target.c_str(), &vfs) != 0) {
    return report::CheckSkip(kId, report::CheckCategory::kRequired,
                             "Could not stat free space at " + target + ": " + platform::Error::ErrnoText(errno));
  }
  // f_bavail counts blocks free to unprivileged users and f_frsize is their size; both are widened
  // to 64 bits before they are multiplied.
  return JudgeDiskSpace(static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize), target);
}

}  // namespace lumora_doctor::checks
