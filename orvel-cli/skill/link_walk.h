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
// Every coded error ends with a way forward: what to do about the entry it
// names, then "重新执行 <rerun>", the command the caller gives (the install
// of that tool, say "orvel-cli skill install --ai claude --global"). Paths
// and link targets are shown with their control characters as escapes
// (platform/text/visible_text.h): whoever made a link chose its bytes.
//
//  - a link where none is followed: [IO_WRITE_FAILED] "skill 目录是符号链接，
//    拒绝读写: <link> -> <target>；删除该链接后重新执行 <rerun>" ("skill 目录是
//    失效的符号链接，拒绝读写: ..." for a dangling one);
//  - a followed link that leads nowhere: [IO_WRITE_FAILED] "skill 目录是失效的
//    符号链接，拒绝读写: <link> -> <target>；恢复链接指向的目录，或删除该链接后
//    重新执行 <rerun>";
//  - a link that loops, on the way or above the starting folder:
//    [IO_READ_FAILED] "skill 目录是循环的符号链接，无法读取: <link> ->
//    <target>；修复该链接，或删除该链接后重新执行 <rerun>";
//  - a folder that cannot be looked at otherwise: [IO_READ_FAILED] "读取 skill
//    目录失败: lstat <path>: <cause>；检查该路径及其权限后重新执行 <rerun>";
//  - a file (or a followed link to one) where a folder belongs:
//    [IO_WRITE_FAILED] "skill 目录的位置上是文件，无法创建目录: <path>；移走或
//    删除该文件后重新执行 <rerun>" (for a link "<link> -> <target>；修复该链接，
//    或删除该链接后重新执行 <rerun>").
//
// Example:
//
//   auto entry = LookWithoutLinks(cwd, ".claude/skills/orvel-cli/chart-data/SKILL.md", rerun);
//   if (!entry.ok()) return entry.error();   // "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: ... -> ...；..."
//   if (IsSkillFile(*entry)) ...              // a file (or a link) to rewrite
//
// Thread-safe; nothing is kept between calls.

#ifndef ORVEL_CLI_SKILL_LINK_WALK_H_
#define ORVEL_CLI_SKILL_LINK_WALK_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.h"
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

// What stands at `rel` (relative, "/"-separated) below `base`; a file on the
// way means nothing is there. Errors: a folder on the way that is a link
// (refused, above); a folder that cannot be looked at (a loop, above it too).
platform::Result<SkillEntry> LookWithoutLinks(const std::string& base, std::string_view rel, std::string_view rerun);

// Before the folders of `rel` below `base` are made: walks those that exist.
// With `follow_links` (the person's own folders, install_site.h) a link that
// leads to a folder is followed, one that leads nowhere or loops fails;
// without, any link is refused. A file where a folder of `rel` belongs fails,
// but not at `rel` itself, which the install replaces whole. A folder that
// cannot be looked at fails. The walk ends at the first entry missing.
platform::Status CheckWayToMake(const std::string& base, std::string_view rel, bool follow_links,
                                std::string_view rerun);

// Makes the folders of `rel_dir` below `base` that are missing, with `mode`
// less the umask, one at a time, never through a link: a link on the way is
// refused and a file where a folder belongs fails, as above. Other errors:
// "mkdir <path>: <cause>".
platform::Status MakeDirsWithoutLinks(const std::string& base, std::string_view rel_dir, mode_t mode,
                                      std::string_view rerun);

// The coded error for `path`, which lstat or stat could not look at with
// errno `err`: for ELOOP the first link on the way to `path` (or `path`
// itself) that loops, named with its target; else the read failure. Both
// as above.
platform::Error CannotLookAt(const std::string& path, int err, std::string_view rerun);

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_LINK_WALK_H_
