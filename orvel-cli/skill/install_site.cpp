#include "orvel-cli/skill/install_site.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/path.h"
#include "platform/fs/staged_folder.h"
#include "platform/text/utf8.h"

namespace orvel::skill {

namespace {

// Both paths name one folder, whatever links lead there.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

SkillBase SkillBaseAt(std::string path, std::string_view home_in) {
  const std::string home(home_in);
  if (platform::text::TrimSpace(home).empty()) return SkillBase{std::move(path), false};
  // The kernel names the working directory without links, while HOME may
  // pass one (/home/u where /home leads to another disk): the same folder
  // is the home under either name.
  const bool is_home = platform::fs::Clean(path) == platform::fs::Clean(home) || SameFolder(path, home);
  return SkillBase{std::move(path), is_home};
}

InstallSite::InstallSite(Platform platform, SkillBase base, std::string_view command)
    : platform_(std::move(platform)),
      base_(std::move(base)),
      command_(command),
      dir_(platform_.InstallDir(base_.path)),
      folder_(dir_) {
  if (base_.home) {
    // The home's folders above the skill folder are the person's own.
    guard_ = platform::fs::Dir(dir_);
    dir_rel_ = platform::fs::Base(dir_);
  } else {
    guard_ = base_.path;
    dir_rel_ = platform_.InstallSubdir();
  }
}

platform::Status InstallSite::FollowTheirLink() {
  if (!base_.home) return platform::OkStatus();
  struct stat st {};
  if (::lstat(dir_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return platform::OkStatus();
  if (::stat(dir_.c_str(), &st) == 0) {
    // A link to anything but a folder is no skill folder: refused below as
    // any link is.
    if (!S_ISDIR(st.st_mode)) return platform::OkStatus();
    auto real = platform::fs::EvalSymlinks(dir_);
    if (!real.ok()) return platform::OkStatus();
    folder_ = *std::move(real);
  } else if (errno == ENOENT) {
    folder_.clear();
  } else if (errno == ELOOP) {
    // Neither followed nor to be refused as a stranger's link: the person's
    // own link is broken, and they are told which one.
    return CannotLookAt(dir_, ELOOP, Rerun());
  } else {
    return platform::OkStatus();
  }
  // Walked from the link as the home's links above it are, so a refusal
  // below names the path the person knows.
  linked_ = true;
  guard_ = dir_;
  dir_rel_.clear();
  return platform::OkStatus();
}

platform::Result<InstallSite> InstallSite::Find(const Platform& platform, const SkillBase& base,
                                                std::string_view command) {
  InstallSite site(platform, base, command);
  PLATFORM_RETURN_IF_ERROR(site.FollowTheirLink());
  // The way first, the install folder included (the entry file's way
  // passes it): recovery works in the folder's parent and must not do so
  // through a link.
  auto before = site.Look(platform.EntryFilename());
  if (!before.ok()) return before.error();
  if (!site.folder_.empty()) platform::fs::RecoverFolder(site.folder_);
  auto entry = site.Look(platform.EntryFilename());
  if (!entry.ok()) return entry.error();
  site.installed_ = *entry != SkillEntry::kMissing;
  return site;
}

std::string InstallSite::PathOf(std::string_view rel) const { return platform::fs::Join({dir_, rel}); }

platform::Result<SkillEntry> InstallSite::Look(std::string_view rel) const {
  return LookWithoutLinks(guard_, FromGuard(rel), Rerun());
}

platform::Status InstallSite::MakeDirs(std::string_view rel_dir, mode_t mode) const {
  return MakeDirsWithoutLinks(guard_, FromGuard(rel_dir), mode, Rerun());
}

platform::Status InstallSite::CheckWayToMake() const {
  return skill::CheckWayToMake(base_.path, platform_.InstallSubdir(), base_.home, Rerun());
}

std::string InstallSite::Rerun() const {
  return "orvel-cli skill " + command_ + " --ai " + platform_.Type() + (base_.home ? " --global" : "");
}

std::string InstallSite::FromGuard(std::string_view rel) const { return platform::fs::Join({dir_rel_, rel}); }

}  // namespace orvel::skill
