#include "fennix/fileprovider/dir_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace fennix::fileprovider {
namespace {

mode_t TypeOf(const dirent& entry, const std::string& dir) {
  switch (entry.d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: break;
  }
  struct stat st;
  std::string path = dir + "/" + entry.d_name;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// The last name of a path that is not a folder: no "/" is left at its end,
// since such a path names a folder.
std::string LastName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinRel(const std::string& base, const std::string& name) {
  return base.empty() ? name : base + "/" + name;
}

platform::Status VisitDir(const std::string& dir, const std::string& rel,
                          const std::function<void(const WalkEntry&)>& on_entry, const UnreadableFn& on_unreadable) {
  auto entries = ReadDirSorted(dir);
  if (!entries.ok()) {
    if (!rel.empty() && on_unreadable) {
      on_unreadable(rel, entries.error());
      return platform::OkStatus();
    }
    return entries.error();
  }
  for (const DirEntry& entry : *entries) {
    std::string path = dir == "/" ? "/" + entry.name : dir + "/" + entry.name;
    std::string entry_rel = JoinRel(rel, entry.name);
    if (entry.type == S_IFDIR) {
      PLATFORM_RETURN_IF_ERROR(VisitDir(path, entry_rel, on_entry, on_unreadable));
    } else {
      on_entry(WalkEntry{std::move(path), std::move(entry_rel), entry.type});
    }
  }
  return platform::OkStatus();
}

}  // namespace

platform::Result<std::vector<DirEntry>> ReadDirSorted(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return platform::Error::FromErrno(errno, "open " + dir);
  std::vector<DirEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(DirEntry{std::string(name), TypeOf(*entry, dir)});
    errno = 0;
  }
  if (errno != 0) return platform::Error::FromErrno(errno, "readdirent " + dir);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

platform::Status VisitTree(const std::string& root, const std::function<void(const WalkEntry&)>& on_entry,
                           const UnreadableFn& on_unreadable) {
  // The root is followed: the caller named it and has judged where it leads
  // (a workspace under a linked home, a "current" link to a release); only
  // links met below it are left unfollowed.
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return platform::Error::FromErrno(errno, "stat " + root);
  if (!S_ISDIR(st.st_mode)) {
    // Named as a visit of its folder names it, so that a match shows which
    // file it is in.
    on_entry(WalkEntry{root, LastName(root), static_cast<mode_t>(st.st_mode & S_IFMT)});
    return platform::OkStatus();
  }
  return VisitDir(root, "", on_entry, on_unreadable);
}

}  // namespace fennix::fileprovider
