#include "orvel-cli/skill/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace orvel::skill {
namespace {

using platform::Error;
using platform::Result;

Result<std::string> CheckBase(std::string_view base) {
  std::string trimmed(platform::text::TrimSpace(base));
  if (trimmed.empty()) return Error("base dir is required");
  return trimmed;
}

platform::Status RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error::FromErrno(ec.value(), "remove " + path);
  return platform::OkStatus();
}

platform::Status CopyAssets(const Platform& p, const assets::FileTree& tree, const std::string& dir) {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(dir, 0755));
  for (const assets::TreeEntry& e : tree.Entries()) {
    std::string target = platform::fs::Join({dir, InstallAssetPath(p, e.path)});
    if (e.is_dir) {
      PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(target, 0755));
      continue;
    }
    PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target), 0755));
    mode_t mode = platform::fs::Ext(e.path) == ".sh" ? 0755 : 0644;
    PLATFORM_RETURN_IF_ERROR(platform::fs::AtomicReplace(target, e.data, mode));
  }
  return platform::OkStatus();
}

// 1: something is there, 0: nothing, else the lstat error.
Result<bool> Exists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Error::FromErrno(errno, "lstat " + path);
}

}  // namespace

std::string InstallAssetPath(const Platform& platform, std::string_view rel) {
  if (rel == "SKILL.md" && platform.EntryFilename() != "SKILL.md") return platform.EntryFilename();
  return std::string(rel);
}

Result<std::vector<InstallResult>> Install(std::string_view base_in, std::string_view ai) {
  auto base = CheckBase(base_in);
  if (!base.ok()) return base.error();
  auto platforms = PlatformsFor(ai);
  if (!platforms.ok()) return platforms.error();
  std::vector<InstallResult> out;
  for (const Platform& p : *platforms) {
    auto tree = AssetsForAI(p.Type());
    if (!tree.ok()) return platform::Wrap("load assets " + p.Type(), tree.error());
    std::string dir = p.InstallDir(*base);
    platform::Status st = RemoveTree(dir);
    if (st.ok()) st = CopyAssets(p, *tree, dir);
    if (!st.ok()) return platform::Wrap("install " + p.Type(), st.error());
    out.push_back(InstallResult{p, dir});
  }
  return out;
}

Result<std::vector<UninstallResult>> Uninstall(std::string_view base_in, std::string_view ai) {
  auto base = CheckBase(base_in);
  if (!base.ok()) return base.error();
  auto platforms = PlatformsFor(ai);
  if (!platforms.ok()) return platforms.error();
  std::vector<UninstallResult> out;
  for (const Platform& p : *platforms) {
    std::string dir = p.InstallDir(*base);
    auto there = Exists(dir);
    if (!there.ok()) return platform::Wrap("uninstall " + p.Type(), there.error());
    if (*there) {
      if (platform::Status st = RemoveTree(dir); !st.ok()) return platform::Wrap("uninstall " + p.Type(), st.error());
    }
    out.push_back(UninstallResult{p, dir, *there});
  }
  return out;
}

Result<std::vector<Status>> List(std::string_view base_in) {
  auto base = CheckBase(base_in);
  if (!base.ok()) return base.error();
  auto platforms = PlatformsFor("all");
  std::vector<Status> out;
  for (const Platform& p : *platforms) {
    auto there = Exists(p.InstalledPath(*base));
    if (!there.ok()) return platform::Wrap("list " + p.Type(), there.error());
    out.push_back(Status{p, p.InstallDir(*base), *there});
  }
  return out;
}

}  // namespace orvel::skill
