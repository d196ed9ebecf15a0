#include "fennix/fileprovider/local_file_provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <re2/re2.h>

#include "fennix/fileprovider/dir_walk.h"
#include "fennix/fileprovider/os_path.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/process/unique_fd.h"
#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::process::UniqueFd;

// Longest line Grep looks at; a longer one ends the search of its file.
constexpr size_t kMaxGrepLine = 64 * 1024;

std::string_view DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Calls `on_line` for each line of `fd` (numbered from 1) until the end of the
// file, a read error or a line of kMaxGrepLine bytes or more.
template <typename OnLine>
void ScanLines(int fd, OnLine on_line) {
  std::string buffer;
  size_t start = 0;
  int number = 0;
  bool eof = false;
  char chunk[64 * 1024];
  for (;;) {
    size_t feed = buffer.find('\n', start);
    if (feed != std::string::npos) {
      if (feed - start >= kMaxGrepLine) return;
      on_line(DropCR(std::string_view(buffer).substr(start, feed - start)), ++number);
      start = feed + 1;
      continue;
    }
    if (buffer.size() - start >= kMaxGrepLine) return;
    if (eof) {
      if (buffer.size() > start) on_line(DropCR(std::string_view(buffer).substr(start)), ++number);
      return;
    }
    buffer.erase(0, start);
    start = 0;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) eof = true;
    buffer.append(chunk, static_cast<size_t>(n > 0 ? n : 0));
  }
}

}  // namespace

LocalFileProvider::LocalFileProvider(PermissionModel model, std::shared_ptr<PathLocks> locks)
    : model_(std::move(model)), locks_(locks ? std::move(locks) : std::make_shared<PathLocks>()) {}

Result<LocalFileProvider::Target> LocalFileProvider::Resolve(std::string_view path, Access access) const {
  Target target;
  target.logical = model_.AbsPath(path);
  Status allowed = access == Access::kRead ? model_.CheckReadable(target.logical) : model_.CheckWritable(target.logical);
  if (!allowed.ok()) return allowed.error();
  target.os = ToOsPath(target.logical);
  return target;
}

Result<std::string> LocalFileProvider::AbsPath(std::string_view path) const { return model_.AbsPath(path); }

Status LocalFileProvider::CheckReadablePath(std::string_view path) const {
  return model_.CheckReadable(model_.AbsPath(path));
}

Status LocalFileProvider::CheckWritablePath(std::string_view path) const {
  return model_.CheckWritable(model_.AbsPath(path));
}

std::map<std::string, std::string> LocalFileProvider::GetPermissionInfo() const { return model_.GetPermissionInfo(); }

Result<std::string> LocalFileProvider::Read(std::string_view path) const {
  auto target = Resolve(path, Access::kRead);
  if (!target.ok()) return target.error();
  return platform::fs::ReadFile(target->os);
}

Status LocalFileProvider::WriteLocked(const Target& target, std::string_view data) const {
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target.os), 0755));
  return platform::fs::AtomicReplace(target.os, data, 0644);
}

Status LocalFileProvider::Write(std::string_view path, std::string_view data) const {
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  PathLocks::Guard guard = locks_->Lock(target->os);
  return WriteLocked(*target, data);
}

Status LocalFileProvider::Edit(std::string_view path, std::string_view old_text, std::string_view new_text) const {
  auto source = Resolve(path, Access::kRead);
  if (!source.ok()) return source.error();
  // Held from the read to the write back, so a concurrent rewrite of the file
  // cannot slip in between and be lost.
  PathLocks::Guard guard = locks_->Lock(source->os);
  auto content = platform::fs::ReadFile(source->os);
  if (!content.ok()) return content.error();
  size_t at = content->find(old_text);
  if (at == std::string::npos) return Error("string not found in file: " + std::string(path));
  content->replace(at, old_text.size(), new_text);
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  return WriteLocked(*target, *content);
}

Status LocalFileProvider::Append(std::string_view path, std::string_view text) const {
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  PathLocks::Guard guard = locks_->Lock(target->os);
  PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target->os), 0755));
  return platform::fs::AppendBytes(target->os, text, 0644);
}

Status LocalFileProvider::Delete(std::string_view path) const {
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  PathLocks::Guard guard = locks_->Lock(target->os);
  if (::remove(target->os.c_str()) != 0) return Error::FromErrno(errno, "remove " + target->os);
  return platform::OkStatus();
}

Status LocalFileProvider::Mkdir(std::string_view path) const {
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  return platform::fs::MakeDirs(target->os, 0755);
}

Result<std::vector<std::string>> LocalFileProvider::List(std::string_view dir) const {
  auto target = Resolve(dir, Access::kRead);
  if (!target.ok()) return target.error();
  auto entries = ReadDirSorted(target->os);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

Result<std::vector<DirEntryInfo>> LocalFileProvider::ListWithInfo(std::string_view dir) const {
  auto target = Resolve(dir, Access::kRead);
  if (!target.ok()) return target.error();
  auto entries = ReadDirSorted(target->os);
  if (!entries.ok()) return entries.error();
  std::vector<DirEntryInfo> infos;
  for (DirEntry& entry : *entries) {
    struct stat st;
    std::string path = target->os + "/" + entry.name;
    if (::lstat(path.c_str(), &st) != 0) continue;
    infos.push_back(DirEntryInfo{std::move(entry.name), S_ISDIR(st.st_mode), static_cast<int64_t>(st.st_size), 0});
  }
  return infos;
}

Result<std::vector<std::string>> LocalFileProvider::Walk(std::string_view dir) const {
  auto target = Resolve(dir, Access::kRead);
  if (!target.ok()) return target.error();
  struct stat st;
  if (::stat(target->os.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + target->os);
  if (!S_ISDIR(st.st_mode)) return Error("not a directory: " + std::string(dir));
  std::vector<std::string> paths;
  Status visited = VisitTree(target->os, [&](const WalkEntry& entry) {
    paths.push_back(platform::text::ToNfc(entry.rel));
  });
  if (!visited.ok()) return visited.error();
  return paths;
}

Result<std::vector<std::string>> LocalFileProvider::Grep(std::string_view dir, std::string_view pattern) const {
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re.ok()) return Error(re.error());
  auto target = Resolve(dir, Access::kRead);
  if (!target.ok()) return target.error();
  std::vector<std::string> matches;
  Status visited = VisitTree(target->os, [&](const WalkEntry& entry) {
    if (entry.type == S_IFLNK) {
      // A link is searched only when it leads to a regular file that may be read.
      struct stat st;
      if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
      if (!model_.CheckReadable(platform::text::ToNfc(entry.path)).ok()) return;
    } else if (entry.type != S_IFREG) {
      return;
    }
    UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return;
    std::string rel = platform::text::ToNfc(entry.rel);
    ScanLines(fd.get(), [&](std::string_view line, int number) {
      if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re)) return;
      std::string hit = rel;
      hit += ':';
      hit += std::to_string(number);
      hit += ':';
      hit.append(line);
      matches.push_back(std::move(hit));
    });
  });
  if (!visited.ok()) return visited.error();
  return matches;
}

}  // namespace fennix::fileprovider
