// -----------------------------------------------------------------------------
// File: link_walk.h
// -----------------------------------------------------------------------------
//
// Finds and makes skill files below a folder without following a symbolic
// link on the way. A cloned repository may hold a skill folder that is a
// link pointing anywhere (a folder of another project, of the home); reading
// or writing through it would change files outside the install. Every
// folder between the starting folder and the file is looked at with lstat,
// and a link among them is a coded error that names it, dangling or not, and
// says what to do, so the user learns why the file was not written. The
// starting folder itself is the caller's and is taken as it is, links above
// it followed (install_site.h decides where that is).
//
// A link standing at the file itself is reported as such (kLink): the skill
// writers replace it by a regular file made from the bundle's text, never
// following it (known_section.h).
//
// Example:
//
//   auto entry = LookWithoutLinks(cwd, ".claude/skills/orvel-cli/chart-data/SKILL.md", remedy);
//   if (!entry.ok()) return entry.error();   // "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: ... -> ...；..."
//   if (IsSkillFile(*entry)) ...              // a file (or a link) to rewrite
//
// Thread-safe; nothing is kept between calls.

#ifndef ORVEL_CLI_SKILL_LINK_WALK_H_
#define ORVEL_CLI_SKILL_LINK_WALK_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::skill {

enum class SkillEntry {
  kMissing,  // nothing there, or a folder on the way missing
  kFolder,   // a folder
  kFile,     // anything but a folder or a link
  kLink,     // a symbolic link, dangling or not
};

// A file to rewrite: a file, or a link to replace.
inline bool IsSkillFile(SkillEntry entry) { return entry == SkillEntry::kFile || entry == SkillEntry::kLink; }

// What stands at `rel` (relative, "/"-separated) below `base`. Errors: a
// folder on the way that is a link, coded [IO_WRITE_FAILED] "skill
// 目录是符号链接，拒绝读写: <path> -> <target>；<remedy>" (for a dangling one
// "skill 目录是失效的符号链接，拒绝读写: ..."); a folder that cannot be looked
// at, "读取 skill 目录失败: lstat <path>: <cause>". `remedy` tells the user
// what to do about the link. The link's path and target are shown with their
// control characters as escapes (platform/text/visible_text.h).
platform::Result<SkillEntry> LookWithoutLinks(const std::string& base, std::string_view rel, std::string_view remedy);

// Walks the folders of `rel` below `base` that are the person's own, whose
// links are followed (install_site.h): a link among them that leads nowhere
// fails as in LookWithoutLinks ("skill 目录是失效的符号链接，拒绝读写: <path>
// -> <target>；<remedy>"), as nothing can be made through it; the walk ends
// at the first folder missing, which is made later. Other errors: "读取 skill
// 目录失败: lstat <path>: <cause>".
platform::Status CheckFollowedWay(const std::string& base, std::string_view rel, std::string_view remedy);

// Makes the folders of `rel_dir` below `base` that are missing, with `mode`
// less the umask, one at a time, never through a link: one standing on the
// way fails as in LookWithoutLinks. Other errors: "mkdir <path>: <cause>"
// (also for a file where a folder belongs: "not a directory").
platform::Status MakeDirsWithoutLinks(const std::string& base, std::string_view rel_dir, mode_t mode,
                                      std::string_view remedy);

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_LINK_WALK_H_
