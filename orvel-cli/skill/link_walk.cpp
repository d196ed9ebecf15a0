/*
 * Walks a relative path below a base folder one component at a time with lstat, so that links on
 * the way are seen and never followed, and turns what stands in the way into coded errors that
 * name the entry and end with the caller's rerun command. Components splits the path;
 * LookWithoutLinks and CheckWayToMake look at each prefix in turn, and MakeDirsWithoutLinks makes
 * each missing folder with mkdir, checking whatever answers EEXIST. Any other lstat failure goes
 * through CannotLookAt, which for ELOOP searches from the root for the link that loops. Nothing is
 * kept between calls.
 */
#include "orvel-cli/skill/link_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/path.h"
#include "platform/text/visible_text.h"

namespace orvel::skill {
namespace {

// Drops empty parts and "." (so "a//./b/" gives {"a", "b"}) and keeps ".." as it is; an empty
// string gives no parts, so the walkers below loop zero times. The views point into `rel`, which
// must outlive the result.
std::vector<std::string_view> Components(std::string_view rel) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= rel.size()) {
    const size_t slash = rel.find('/', pos);
    const std::string_view part =
        rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

// Whoever made the link chose its target's bytes (a cloned repository
// may): they reach the terminal as text, never as control sequences.
std::string ShownLink(const std::string& path) {
  // A target that cannot be read is shown empty, after the arrow.
  return platform::text::MakeVisible(path) + " -> " +
         platform::text::MakeVisible(platform::fs::ReadLink(path).value_or(""));
}

std::string Rerun(std::string_view rerun) { return "重新执行 " + std::string(rerun); }

// stat follows the link, and any failure, not only a missing target, picks the dangling wording.
platform::Error LinkOnTheWay(const std::string& path, std::string_view remedy) {
  struct stat st {};
  const bool dangling = ::stat(path.c_str(), &st) != 0;
  return errcode::Make(errcode::kIoWriteFailed, std::string(dangling ? "skill 目录是失效的符号链接，拒绝读写: "
                                                                     : "skill 目录是符号链接，拒绝读写: ") +
                                                    ShownLink(path) + "；" + std::string(remedy));
}

// The remedy when no link is followed at all: remove the link.
platform::Error RefusedLink(const std::string& path, std::string_view rerun) {
  return LinkOnTheWay(path, "删除该链接后" + Rerun(rerun));
}

// A file, or a followed link to one, where a folder must be made.
platform::Error FileOnTheWay(const std::string& path, bool link, std::string_view rerun) {
  // With `link` the message shows the link and its target and asks to fix or remove it; without,
  // the plain path and asks to move or delete the file.
  return errcode::Make(errcode::kIoWriteFailed,
                       "skill 目录的位置上是文件，无法创建目录: " +
                           (link ? ShownLink(path) + "；修复该链接，或删除该链接后"
                                 : platform::text::MakeVisible(path) + "；移走或删除该文件后") +
                           Rerun(rerun));
}

// The first link, from the root down to `path` itself, that the system
// cannot follow for a loop: the one the person must fix.
std::optional<std::string> FirstLoopingLink(const std::string& path) {
  // Prefixes are rebuilt from the root, keeping the leading "/" of an absolute path: "/a/b" is
  // looked at as "/a", then "/a/b"; "a/b" as "a", then "a/b".
  std::string prefix = path.starts_with('/') ? "/" : "";
  for (std::string_view part : Components(path)) {
    if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
    prefix += part;
    struct stat st {};
    // A prefix lstat cannot see ends the search with nothing named.
    if (::lstat(prefix.c_str(), &st) != 0) return std::nullopt;
    // Prefixes are tried from the root down, so the first link whose resolution reports ELOOP is
    // the outermost one that loops.
    if (S_ISLNK(st.st_mode) && ::stat(prefix.c_str(), &st) != 0 && errno == ELOOP) return prefix;
  }
  return std::nullopt;
}

}  // namespace

// An ELOOP for which no looping link is found falls through to the plain read failure.
platform::Error CannotLookAt(const std::string& path, int err, std::string_view rerun) {
  if (err == ELOOP) {
    if (auto link = FirstLoopingLink(path)) {
      return errcode::Make(errcode::kIoReadFailed, "skill 目录是循环的符号链接，无法读取: " + ShownLink(*link) +
                                                       "；修复该链接，或删除该链接后" + Rerun(rerun));
    }
  }
  return errcode::Make(errcode::kIoReadFailed, "读取 skill 目录失败: lstat " + platform::text::MakeVisible(path) +
                                                   ": " + platform::Error::ErrnoText(err) + "；检查该路径及其权限后" +
                                                   Rerun(rerun));
}

platform::Result<SkillEntry> LookWithoutLinks(const std::string& base, std::string_view rel, std::string_view rerun) {
  const std::vector<std::string_view> parts = Components(rel);
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    path = platform::fs::Join({path, parts[i]});
    const bool leaf = i + 1 == parts.size();
    struct stat st {};
    // ENOENT means nothing is there; ENOTDIR means something above is not a folder; both read as
    // kMissing, not as an error.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return SkillEntry::kMissing;
      return CannotLookAt(path, errno, rerun);
    }
    // At the leaf a link, dangling or not, is reported for the writer to replace; before it, even
    // a link that leads to a folder is refused.
    if (S_ISLNK(st.st_mode)) {
      if (leaf) return SkillEntry::kLink;
      return RefusedLink(path, rerun);
    }
    if (S_ISDIR(st.st_mode)) {
      if (leaf) return SkillEntry::kFolder;
      continue;
    }
    // A non-folder before the leaf means the path cannot exist: "chart-data/SKILL.md/x" is
    // kMissing.
    return leaf ? SkillEntry::kFile : SkillEntry::kMissing;
  }
  // Reached only for a `rel` with no components.
  return SkillEntry::kMissing;
}

platform::Status CheckWayToMake(const std::string& base, std::string_view rel, bool follow_links,
                                std::string_view rerun) {
  const std::vector<std::string_view> parts = Components(rel);
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    path = platform::fs::Join({path, parts[i]});
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // The first missing entry ends the walk: everything from it down is yet to be made.
      if (errno == ENOENT || errno == ENOTDIR) return platform::OkStatus();
      return CannotLookAt(path, errno, rerun);
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link) {
      if (!follow_links) return RefusedLink(path, rerun);
      // stat overwrites `st` with the target's type, so the folder check below judges where the
      // link leads.
      if (::stat(path.c_str(), &st) != 0) {
        // A target that is gone gets the dangling message with the restore remedy; a loop or other
        // failure goes to CannotLookAt, which names the looping link.
        if (errno == ENOENT) return LinkOnTheWay(path, "恢复链接指向的目录，或删除该链接后" + Rerun(rerun));
        return CannotLookAt(path, errno, rerun);
      }
    }
    if (S_ISDIR(st.st_mode)) continue;
    // What stands at the install folder itself is replaced whole.
    if (i + 1 == parts.size()) return platform::OkStatus();
    // A file, or a followed link to a file, before the last component blocks every folder below
    // it.
    return FileOnTheWay(path, link, rerun);
  }
  return platform::OkStatus();
}

platform::Status MakeDirsWithoutLinks(const std::string& base, std::string_view rel_dir, mode_t mode,
                                      std::string_view rerun) {
  std::string path = base;
  for (std::string_view part : Components(rel_dir)) {
    path = platform::fs::Join({path, part});
    // mkdir never follows a link at its last component: EEXIST tells that
    // something stands there, and lstat what.
    if (::mkdir(path.c_str(), mode) == 0) continue;
    // Failures other than EEXIST (a permission, say) come back uncoded, as "mkdir <path>:
    // <cause>".
    if (errno != EEXIST) return platform::Error::FromErrno(errno, "mkdir " + path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return platform::Error::FromErrno(errno, "mkdir " + path);
    // Refused even when the link leads to a folder: a mkdir through it would make folders outside
    // the base.
    if (S_ISLNK(st.st_mode)) return RefusedLink(path, rerun);
    // An existing folder passes silently and keeps its own mode; anything else fails, with no link
    // to show.
    if (!S_ISDIR(st.st_mode)) return FileOnTheWay(path, false, rerun);
  }
  return platform::OkStatus();
}

}  // namespace orvel::skill
