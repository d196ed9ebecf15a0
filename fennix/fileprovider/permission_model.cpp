#include "fennix/fileprovider/permission_model.h"

#include <optional>

#include "fennix/fileprovider/os_path.h"
#include "platform/fs/path.h"
#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

std::string CleanNfc(std::string_view path) { return platform::text::ToNfc(platform::fs::Clean(path)); }

// Where `logical` really leads, in NFC, or nullopt when that cannot be told.
std::optional<std::string> RealLogical(std::string_view logical) {
  auto real = RealPath(ToOsPath(logical));
  if (!real.ok()) return std::nullopt;
  return CleanNfc(*real);
}

platform::Status Check(const std::vector<std::string>& dirs, std::string_view path, std::string_view kind) {
  if (dirs.empty()) return platform::OkStatus();
  std::string cleaned = platform::fs::Clean(path);
  std::vector<std::string> absolute_dirs;
  bool inside = false;
  for (const std::string& dir : dirs) {
    auto abs = platform::fs::Abs(dir);
    if (!abs.ok()) continue;
    inside = inside || IsInside(*abs, cleaned);
    absolute_dirs.push_back(std::move(*abs));
  }
  // The text alone is not enough: a link inside an allowed folder may lead
  // anywhere, so the resolved target must be inside a resolved folder too.
  if (inside) {
    inside = false;
    if (auto real_target = RealLogical(cleaned)) {
      for (const std::string& dir : absolute_dirs) {
        auto real_dir = RealLogical(dir);
        if (real_dir && IsInside(*real_dir, *real_target)) {
          inside = true;
          break;
        }
      }
    }
  }
  if (inside) return platform::OkStatus();
  return platform::Error("path not under any " + std::string(kind) + " dir: " + cleaned, platform::kPermission);
}

std::string JoinOr(const std::vector<std::string>& dirs, const std::string& fallback) {
  return dirs.empty() ? fallback : platform::text::Join(dirs, ", ");
}

}  // namespace

bool IsInside(std::string_view dir, std::string_view target) {
  auto rel = platform::fs::Rel(CleanNfc(dir), CleanNfc(target));
  if (!rel.ok()) return false;
  return *rel != ".." && !rel->starts_with("../");
}

std::string PermissionModel::AbsPath(std::string_view path) const { return platform::text::ToNfc(WrittenPath(path)); }

std::string PermissionModel::WrittenPath(std::string_view path) const {
  if (path.starts_with('/')) return platform::fs::Clean(path);
  return platform::fs::Clean(platform::fs::Join({base_dir, path}));
}

platform::Status PermissionModel::CheckReadable(std::string_view path) const {
  return Check(readable_dirs, path, "readable");
}

platform::Status PermissionModel::CheckWritable(std::string_view path) const {
  return Check(writable_dirs, path, "writable");
}

std::map<std::string, std::string> PermissionModel::GetPermissionInfo() const {
  return {
      {"base_dir", base_dir},
      {"readable_dirs", JoinOr(readable_dirs, base_dir)},
      {"writable_dirs", JoinOr(writable_dirs, base_dir)},
  };
}

}  // namespace fennix::fileprovider
