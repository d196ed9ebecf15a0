#include "fennix/fileprovider/local_file_provider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fennix/fileprovider/dir_walk.h"
#include "fennix/fileprovider/line_blocks.h"
#include "fennix/fileprovider/line_search.h"
#include "fennix/fileprovider/os_path.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/process/unique_fd.h"
#include "platform/text/secret_stream.h"
#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::process::UniqueFd;

// Reads a file as ::read does, with known secrets masked as one stream:
// what the mask may still change waits for the next read, so a secret split
// between two reads is found whole. Holds one read and what the mask held
// back (at most a secret's longest form).
class MaskedReader {
 public:
  MaskedReader(int fd, const platform::text::KnownSecrets& secrets)
      : fd_(fd), stream_(secrets), raw_(kReadBytes, '\0') {}

  ssize_t Read(char* into, size_t size) {
    while (pos_ == out_.size()) {
      if (done_) return 0;
      ssize_t n = ::read(fd_, raw_.data(), raw_.size());
      if (n < 0) return n;  // errno as ::read left it
      pos_ = 0;
      if (n == 0) {
        out_ = stream_.Finish();
        done_ = true;
      } else {
        out_ = stream_.Feed(std::string_view(raw_.data(), static_cast<size_t>(n)));
      }
    }
    const size_t take = std::min(size, out_.size() - pos_);
    std::memcpy(into, out_.data() + pos_, take);
    pos_ += take;
    return static_cast<ssize_t>(take);
  }

 private:
  static constexpr size_t kReadBytes = 64 * 1024;

  int fd_;
  platform::text::SecretStream stream_;
  std::string raw_;  // one read's bytes
  std::string out_;  // masked, not yet handed out from pos_ on
  size_t pos_ = 0;
  bool done_ = false;
};

}  // namespace

LocalFileProvider::LocalFileProvider(PermissionModel model, std::shared_ptr<PathLocks> locks)
    : model_(std::move(model)), locks_(locks ? std::move(locks) : std::make_shared<PathLocks>()) {}

Result<LocalFileProvider::Target> LocalFileProvider::Resolve(std::string_view path, Access access) const {
  Target target;
  target.written = model_.WrittenPath(path);
  const std::string logical = platform::text::ToNfc(target.written);
  Status allowed = access == Access::kRead ? model_.CheckReadable(logical) : model_.CheckWritable(logical);
  if (!allowed.ok()) return allowed.error();
  target.os = ToOsPath(target.written);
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

Status LocalFileProvider::ReadChunks(std::string_view path, size_t chunk_bytes,
                                     const std::function<Status(std::string_view)>& take) const {
  auto target = Resolve(path, Access::kRead);
  if (!target.ok()) return target.error();
  return platform::fs::ReadFileChunks(target->os, chunk_bytes, take);
}

Result<platform::fs::FileHead> LocalFileProvider::ReadHead(std::string_view path, size_t max_bytes) const {
  auto target = Resolve(path, Access::kRead);
  if (!target.ok()) return target.error();
  return platform::fs::ReadFileHead(target->os, max_bytes);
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
  // The size first, so that a huge file is refused without reading its
  // first kMaxEditBytes; the read then still stops at the limit should the
  // file grow meanwhile.
  auto head = platform::fs::ReadFileHead(source->os, 0);
  if (head.ok() && head->size <= kMaxEditBytes) head = platform::fs::ReadFileHead(source->os, kMaxEditBytes);
  if (!head.ok()) return head.error();
  if (head->cut) {
    return Error("file is too large to edit: " + std::string(path) + " (" + std::to_string(head->size) +
                     " bytes; the limit is " + std::to_string(kMaxEditBytes) + ")",
                 platform::kInvalidArgument);
  }
  std::string& content = head->data;
  size_t at = content.find(old_text);
  if (at == std::string::npos) return Error("string not found in file: " + std::string(path));
  content.replace(at, old_text.size(), new_text);
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  return WriteLocked(*target, content);
}

// The transcript's two files and the few a tool may be appending to.
constexpr size_t kKeptAppendHandles = 8;

LocalFileProvider::AppendHandle::AppendHandle(std::string written_path, std::string os_path, int file, dev_t device,
                                              ino_t inode)
    : written(std::move(written_path)), os(std::move(os_path)), fd(file), dev(device), ino(inode) {}

LocalFileProvider::AppendHandle::~AppendHandle() { ::close(fd); }

std::shared_ptr<LocalFileProvider::AppendHandle> LocalFileProvider::FindAppendHandle(const std::string& written) const {
  std::lock_guard lock(append_mu_);
  for (const auto& handle : append_handles_) {
    if (handle->written == written) return handle;
  }
  return nullptr;
}

void LocalFileProvider::DropAppendHandle(const std::shared_ptr<AppendHandle>& handle) const {
  std::lock_guard lock(append_mu_);
  std::erase(append_handles_, handle);
}

void LocalFileProvider::KeepAppendHandle(std::shared_ptr<AppendHandle> handle) const {
  std::lock_guard lock(append_mu_);
  std::erase_if(append_handles_, [&](const auto& kept) { return kept->written == handle->written; });
  if (append_handles_.size() >= kKeptAppendHandles) append_handles_.erase(append_handles_.begin());
  append_handles_.push_back(std::move(handle));
}

Status LocalFileProvider::Append(std::string_view path, std::string_view text) const {
  if (auto handle = FindAppendHandle(model_.WrittenPath(path))) {
    PathLocks::Guard guard = locks_->Lock(handle->os);
    // The path, links followed, still leads to the file that passed the
    // check: a replaced or removed file, or a link planted anywhere on the
    // way to somewhere else, shows as another file (or none).
    struct stat st {};
    if (::stat(handle->os.c_str(), &st) == 0 && st.st_dev == handle->dev && st.st_ino == handle->ino) {
      return platform::fs::AppendBytesTo(handle->fd, handle->os, text);
    }
    DropAppendHandle(handle);
  }
  auto target = Resolve(path, Access::kWrite);
  if (!target.ok()) return target.error();
  std::shared_ptr<AppendHandle> opened;
  {
    PathLocks::Guard guard = locks_->Lock(target->os);
    PLATFORM_RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::Dir(target->os), 0755));
    UniqueFd fd;
    do {
      fd = UniqueFd(::open(target->os.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return Error::FromErrno(errno, "open " + target->os);
    PLATFORM_RETURN_IF_ERROR(platform::fs::AppendBytesTo(fd.get(), target->os, text));
    // Kept only when the path, checked once more now that the file is open,
    // still leads to it: a link swapped in between the first check and the
    // open is not remembered as checked.
    struct stat opened_st {};
    struct stat path_st {};
    if (::fstat(fd.get(), &opened_st) == 0 && S_ISREG(opened_st.st_mode) && Resolve(path, Access::kWrite).ok() &&
        ::stat(target->os.c_str(), &path_st) == 0 && path_st.st_dev == opened_st.st_dev &&
        path_st.st_ino == opened_st.st_ino) {
      opened =
          std::make_shared<AppendHandle>(target->written, target->os, fd.release(), opened_st.st_dev, opened_st.st_ino);
    }
  }
  if (opened) KeepAppendHandle(std::move(opened));
  return platform::OkStatus();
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
  Status visited =
      VisitTree(target->os, [&](const WalkEntry& entry) { paths.push_back(platform::text::ToNfc(entry.rel)); });
  if (!visited.ok()) return visited.error();
  return paths;
}

Result<GrepMatches> LocalFileProvider::Grep(std::string_view dir, std::string_view pattern, size_t max_bytes,
                                            const platform::text::KnownSecrets* secrets) const {
  auto compiled = LinePattern::Compile(pattern);
  if (!compiled.ok()) return compiled.error();
  auto target = Resolve(dir, Access::kRead);
  if (!target.ok()) return target.error();
  GrepMatches matches;
  size_t kept_bytes = 0;
  auto keep = [&](std::string line) {
    // Once one line did not fit, every later one is only counted: the kept
    // lines stay the first ones, with no gap among them.
    if (matches.more == 0 && line.size() + 1 <= max_bytes - kept_bytes) {  // kept_bytes never passes max_bytes
      kept_bytes += line.size() + 1;
      matches.lines.push_back(std::move(line));
      return;
    }
    ++matches.more;
  };
  auto note_unsearched = [&](const std::string& rel, const std::string& why) {
    if (matches.unsearched.size() < kMaxNamedUnsearched) {
      matches.unsearched.push_back(rel + ": " + why);
    } else {
      ++matches.more_unsearched;
    }
  };
  auto search_file = [&](const WalkEntry& entry) {
    if (entry.type == S_IFLNK) {
      // A link is searched only when it leads to a regular file that may be read.
      struct stat st;
      if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
      if (!model_.CheckReadable(platform::text::ToNfc(entry.path)).ok()) return;
    } else if (entry.type != S_IFREG) {
      return;
    }
    // Shown as stored, not composed: the model hands grep's names to the
    // shell too, and a decomposed name there must be the name on disk.
    const std::string& rel = entry.rel;
    UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
      // A file removed since the folder was read is no file left unsearched.
      if (errno != ENOENT) note_unsearched(rel, Error::FromErrno(errno, "open").text());
      return;
    }
    std::optional<MaskedReader> masked;
    if (secrets != nullptr && !secrets->empty()) masked.emplace(fd.get(), *secrets);
    ReadFn read = [&masked, raw = fd.get()](char* into, size_t size) {
      return masked ? masked->Read(into, size) : ::read(raw, into, size);
    };
    FileSearch searched = SearchLines(read, **compiled, [&](const LineHit& hit) {
      if (matches.more > 0) {
        ++matches.more;  // only counted from here on: no need to format it
        return;
      }
      keep(FormatHit(rel, hit));
    });
    if (searched.binary_match) keep(BinaryFileMatches(rel));
    if (!searched.incomplete.empty()) note_unsearched(rel, searched.incomplete);
  };
  // One folder that cannot be read (another user's data folder) is named,
  // not allowed to hide every match of the rest of the tree.
  auto note_unreadable = [&](const std::string& rel, const Error& error) { note_unsearched(rel, error.text()); };
  Status visited = VisitTree(target->os, search_file, note_unreadable);
  if (!visited.ok()) return visited.error();
  return matches;
}

}  // namespace fennix::fileprovider
