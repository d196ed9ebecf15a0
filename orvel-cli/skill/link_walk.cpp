#include "orvel-cli/skill/link_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/path.h"
#include "platform/text/visible_text.h"

namespace orvel::skill {
namespace {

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

platform::Error LinkOnTheWay(const std::string& path, std::string_view remedy) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  target.resize(n > 0 ? static_cast<size_t>(n) : 0);
  struct stat st {};
  const bool dangling = ::stat(path.c_str(), &st) != 0;
  // Whoever made the link chose its target's bytes (a cloned repository
  // may): they reach the terminal as text, never as control sequences.
  return errcode::Make(errcode::kIoWriteFailed, std::string(dangling ? "skill 目录是失效的符号链接，拒绝读写: "
                                                                     : "skill 目录是符号链接，拒绝读写: ") +
                                                    platform::text::MakeVisible(path) + " -> " +
                                                    platform::text::MakeVisible(target) + "；" + std::string(remedy));
}

}  // namespace

platform::Result<SkillEntry> LookWithoutLinks(const std::string& base, std::string_view rel, std::string_view remedy) {
  const std::vector<std::string_view> parts = Components(rel);
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    path = platform::fs::Join({path, parts[i]});
    const bool leaf = i + 1 == parts.size();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return SkillEntry::kMissing;
      return platform::Wrap("读取 skill 目录失败", platform::Error::FromErrno(errno, "lstat " + path));
    }
    if (S_ISLNK(st.st_mode)) {
      if (leaf) return SkillEntry::kLink;
      return LinkOnTheWay(path, remedy);
    }
    if (S_ISDIR(st.st_mode)) {
      if (leaf) return SkillEntry::kFolder;
      continue;
    }
    return leaf ? SkillEntry::kFile : SkillEntry::kMissing;
  }
  return SkillEntry::kMissing;
}

platform::Status CheckFollowedWay(const std::string& base, std::string_view rel, std::string_view remedy) {
  std::string path = base;
  for (std::string_view part : Components(rel)) {
    path = platform::fs::Join({path, part});
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return platform::OkStatus();
      return platform::Wrap("读取 skill 目录失败", platform::Error::FromErrno(errno, "lstat " + path));
    }
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return LinkOnTheWay(path, remedy);
  }
  return platform::OkStatus();
}

platform::Status MakeDirsWithoutLinks(const std::string& base, std::string_view rel_dir, mode_t mode,
                                      std::string_view remedy) {
  std::string path = base;
  for (std::string_view part : Components(rel_dir)) {
    path = platform::fs::Join({path, part});
    // mkdir never follows a link at its last component: EEXIST tells that
    // something stands there, and lstat what.
    if (::mkdir(path.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return platform::Error::FromErrno(errno, "mkdir " + path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return platform::Error::FromErrno(errno, "mkdir " + path);
    if (S_ISLNK(st.st_mode)) return LinkOnTheWay(path, remedy);
    if (!S_ISDIR(st.st_mode)) return platform::Error::FromErrno(ENOTDIR, "mkdir " + path);
  }
  return platform::OkStatus();
}

}  // namespace orvel::skill
