#include "orvel-cli/skill/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/fs/staged_folder.h"
#include "platform/text/utf8.h"

namespace orvel::skill {
namespace {

using platform::Error;
using platform::Result;

Result<SkillBase> CheckBase(const SkillBase& base) {
  std::string trimmed(platform::text::TrimSpace(base.path));
  if (trimmed.empty()) return Error("base dir is required");
  return SkillBase{std::move(trimmed), base.home};
}

// A file of the new tree, which nobody else sees yet: written plainly and
// flushed with the whole tree when it is put in place.
platform::Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  const bool written = platform::fs::WriteAll(fd, data) && ::fchmod(fd, mode) == 0;
  const int err = errno;
  if (::close(fd) != 0 && written) return Error::FromErrno(errno, "write " + path);
  if (!written) return Error::FromErrno(err, "write " + path);
  return platform::OkStatus();
}

platform::Status CopyAssets(const Platform& p, const assets::FileTree& tree, const std::string& dir) {
  for (const assets::TreeEntry& e : tree.Entries()) {
    std::string target = platform::fs::Join({dir, InstallAssetPath(p, e.path)});
    if (e.is_dir) {
      PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(target, 0755));
      continue;
    }
    PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target), 0755));
    mode_t mode = platform::fs::Ext(e.path) == ".sh" ? 0755 : 0644;
    PLATFORM_RETURN_IF_ERROR(WriteNewFile(target, e.data, mode));
  }
  return platform::OkStatus();
}

// The bundle is built beside the install folder and put in its place whole,
// so that a kill at any moment leaves the former install or the new one,
// complete (platform/fs/staged_folder.h).
platform::Status InstallOne(const Platform& p, const assets::FileTree& tree, const std::string& dir) {
  auto staged = platform::fs::StagedFolder::Begin(dir, 0755);
  if (!staged.ok()) return staged.error();
  PLATFORM_RETURN_IF_ERROR(CopyAssets(p, tree, staged->path()));
  return staged->Commit();
}

// The person's own folder behind their link stays, emptied in one step
// as a folder is removed; removing it would leave their link leading
// nowhere, and the next install refused.
Result<bool> EmptyTheirFolder(const std::string& folder) {
  if (folder.empty() || platform::fs::EntryNames(folder).empty()) return false;
  struct stat st {};
  const mode_t mode = ::stat(folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  auto staged = platform::fs::StagedFolder::Begin(folder, mode);
  if (!staged.ok()) return staged.error();
  PLATFORM_RETURN_IF_ERROR(staged->Commit());
  return true;
}

Result<bool> RemoveInstall(const InstallSite& site) {
  if (site.linked()) return EmptyTheirFolder(site.folder());
  return platform::fs::RemoveFolder(site.dir());
}

platform::Status InstallAt(const Platform& p, const SkillBase& base) {
  auto tree = AssetsForAI(p.Type());
  if (!tree.ok()) return platform::Wrap("load assets " + p.Type(), tree.error());
  auto site = InstallSite::Find(p, base);
  if (!site.ok()) return site.error();
  PLATFORM_RETURN_IF_ERROR(site->CheckWayToMake());
  return InstallOne(p, *tree, site->folder());
}

// Runs `one` for every platform of PlatformsFor(ai), in order, below the
// checked base: install, uninstall and list go through the same tools the
// same way, and one tool's failure is in its own outcome, never stops the
// others.
template <typename Outcome, typename One>
Result<std::vector<Outcome>> ForEachTool(const SkillBase& base_in, std::string_view ai, const One& one) {
  auto base = CheckBase(base_in);
  if (!base.ok()) return base.error();
  auto platforms = PlatformsFor(ai);
  if (!platforms.ok()) return platforms.error();
  std::vector<Outcome> out;
  out.reserve(platforms->size());
  for (const Platform& p : *platforms) out.push_back(one(p, *base));
  return out;
}

}  // namespace

std::string InstallAssetPath(const Platform& platform, std::string_view rel) {
  if (rel == "SKILL.md" && platform.EntryFilename() != "SKILL.md") return platform.EntryFilename();
  return std::string(rel);
}

Result<std::vector<InstallResult>> Install(const SkillBase& base, std::string_view ai) {
  return ForEachTool<InstallResult>(base, ai, [](const Platform& p, const SkillBase& checked) {
    InstallResult result{p, p.InstallDir(checked.path)};
    if (platform::Status st = InstallAt(p, checked); !st.ok()) result.error = st.error();
    return result;
  });
}

Result<std::vector<UninstallResult>> Uninstall(const SkillBase& base, std::string_view ai) {
  return ForEachTool<UninstallResult>(base, ai, [](const Platform& p, const SkillBase& checked) {
    UninstallResult result{p, p.InstallDir(checked.path)};
    auto site = InstallSite::Find(p, checked, "uninstall");
    auto removed = site.ok() ? RemoveInstall(*site) : Result<bool>(site.error());
    if (removed.ok()) {
      result.removed = *removed;
    } else {
      result.error = removed.error();
    }
    return result;
  });
}

Result<std::vector<Status>> List(const SkillBase& base) {
  return ForEachTool<Status>(base, "all", [](const Platform& p, const SkillBase& checked) {
    auto site = InstallSite::Find(p, checked);
    if (!site.ok()) return Status{p, p.InstallDir(checked.path), false, site.error()};
    // A way install would refuse (a link of the home that leads nowhere, a
    // file where a folder belongs) is shown as install would tell it, with
    // its way forward.
    if (!site->installed()) {
      if (auto way = site->CheckWayToMake(); !way.ok()) return Status{p, site->dir(), false, way.error()};
    }
    return Status{p, site->dir(), site->installed()};
  });
}

}  // namespace orvel::skill
