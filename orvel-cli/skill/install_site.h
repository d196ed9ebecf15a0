// -----------------------------------------------------------------------------
// File: install_site.h
// -----------------------------------------------------------------------------
//
// Where one agent tool's skill is installed below a base folder (a project
// or the person's home) and whether it is: the one answer that `skill
// install`, `skill uninstall`, `skill list` and both `update_skill` commands
// share, so they never disagree on what is an install.
//
// Which symbolic links are followed depends on whose folders they are:
//
//  - In the person's home, the folders up to the tool's own skill folder
//    (`~/.claude`, `~/.claude/skills`, `~/.claude/skills/orvel-cli`) are
//    theirs: a dotfiles manager links them into a dotfiles folder (GNU stow
//    folds a package into one link at the deepest folder that does not exist
//    yet, which may be the skill folder itself), and they are followed as
//    every program follows them. A link at the skill folder is followed when
//    it leads to a folder: the skill is read and written there and the link
//    stays. Below the skill folder, among the files the program writes, no
//    link is followed.
//  - In a project, nothing from the project folder down is followed,
//    `.claude` and `.claude/skills` included: a cloned repository may carry
//    links that point anywhere.
//
// A link where none is followed is refused with a coded error,
// [IO_WRITE_FAILED] "skill 目录是符号链接，拒绝读写: <link> -> <target>；删除该
// 链接后重新执行 orvel-cli skill install --ai <type>[ --global]" (link_walk.h;
// `skill uninstall` names itself instead of install),
// whether it stands on the way to the install folder or below it. A link of
// the person's that loops, at the skill folder or above it, is told as
// [IO_READ_FAILED] with that link and the same command to run again, as is
// a folder that cannot be looked at (link_walk.h lists every such error).
//
// Example:
//
//   SkillBase base = SkillBaseAt(cwd, home);          // the home itself counts as the home
//   auto site = InstallSite::Find(*PlatformFor("claude"), base);
//   if (!site.ok()) return site.error();              // a link where none is followed
//   if (site->installed()) ... site->Look("chart-data/SKILL.md") ...
//
// Thread-safe; an InstallSite is a value and keeps nothing open.

#ifndef ORVEL_CLI_SKILL_INSTALL_SITE_H_
#define ORVEL_CLI_SKILL_INSTALL_SITE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "orvel-cli/skill/link_walk.h"
#include "orvel-cli/skill/platform.h"
#include "platform/result.h"

namespace orvel::skill {

// A folder skills are installed below, and whether it is the person's home.
struct SkillBase {
  std::string path{};
  bool home = false;
};

// `path` as a base: the home when it names the same folder as `home` (the
// same cleaned path, or one folder reached through links, as a working
// directory is named without the links of HOME; a blank home is never
// matched), else a project.
SkillBase SkillBaseAt(std::string path, std::string_view home);

class InstallSite {
 public:
  // Looks at the install folder of `platform` below `base`: no link may
  // stand where none is followed (above), up to the install folder itself.
  // What killed runs of install or uninstall left beside the folder is
  // cleared first (best effort), so a half-written bundle never counts. A
  // person's link at the skill folder that leads nowhere is no install.
  // Installed means that something stands at the entry file's path (a
  // folder too; a link there counts: the skill writers replace it, never
  // reading it). Errors: the link refusal above; the coded [IO_READ_FAILED]
  // of a looping link or a folder that cannot be looked at. Each error's
  // way forward names `command` of this tool to run again: "orvel-cli skill
  // <command> --ai <type>[ --global]" (uninstall names itself; everything
  // else needs an install).
  static platform::Result<InstallSite> Find(const Platform& platform, const SkillBase& base,
                                            std::string_view command = "install");

  const Platform& platform() const { return platform_; }
  const SkillBase& base() const { return base_; }
  // The install folder: base/root dir/skill subdir.
  const std::string& dir() const { return dir_; }
  bool installed() const { return installed_; }
  // dir() is a link of the person's home (followed, or leading nowhere):
  // the folder it leads to is replaced or emptied, never the link.
  bool linked() const { return linked_; }
  // Where the install folder really is: dir(), or the folder the person's
  // link at it leads to, without links; "" when their link leads nowhere.
  const std::string& folder() const { return folder_; }

  // dir()/rel.
  std::string PathOf(std::string_view rel) const;
  // What stands at `rel` below the install folder, no link followed on the
  // way; errors as Find's.
  platform::Result<SkillEntry> Look(std::string_view rel) const;
  // Before the install folder is made (CheckWayToMake of link_walk.h): in
  // the home, a followed link on the way to it or at it that leads nowhere
  // (dotfiles not checked out yet) is a coded error telling the person to
  // bring its folder back or delete the link; a project's way holds no link
  // (Find). In both, a file where a folder above the install folder belongs
  // (`~/.cursor` a file) is a coded error naming it.
  platform::Status CheckWayToMake() const;
  // Makes the missing folders of `rel_dir` below the install folder (mode
  // less the umask), never through a link; errors as Find's, the coded
  // error of a file where a folder belongs, and "mkdir <path>: <cause>".
  platform::Status MakeDirs(std::string_view rel_dir, mode_t mode) const;

 private:
  InstallSite(Platform platform, SkillBase base, std::string_view command);

  // In the home, takes a link standing at the install folder as the
  // person's: looked at from where it leads. One that loops is an error.
  platform::Status FollowTheirLink();
  // The command every way forward names: this tool's `command_`.
  std::string Rerun() const;
  // `rel` below the install folder, relative to guard_.
  std::string FromGuard(std::string_view rel) const;

  Platform platform_;
  SkillBase base_;
  std::string command_;
  std::string dir_;
  std::string folder_;
  std::string guard_;    // the folder from which no link is followed
  std::string dir_rel_;  // dir_ relative to guard_
  bool linked_ = false;
  bool installed_ = false;
};

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_INSTALL_SITE_H_
