#include "platform/fs/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/path.h"
#include "platform/fs/pending_file.h"

namespace platform::fs {
namespace {

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` for reading, refusing anything but a regular file. O_NONBLOCK
// keeps the open itself from hanging on a FIFO without a writer. `extra`
// adds open flags (O_NOFOLLOW).
Result<UniqueFd> OpenRegularForRead(const std::string& path, struct stat* st, int extra = 0) {
  UniqueFd fd(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra));
  if (!fd.valid()) return Error::FromErrno(errno, "open " + path);
  if (::fstat(fd.get(), st) != 0) return Error::FromErrno(errno, "stat " + path);
  if (S_ISDIR(st->st_mode)) return Error::FromErrno(EISDIR, "read " + path);
  if (!S_ISREG(st->st_mode)) return Error("read " + path + ": not a regular file", kInvalidArgument);
  return fd;
}

// Reads until end of file or until `max` bytes are in `out`.
Status ReadUpTo(int fd, const std::string& path, size_t max, size_t size_hint, std::string* out) {
  constexpr size_t kChunk = 64 * 1024;
  out->clear();
  size_t capacity = std::min(max, size_hint + 1);
  while (out->size() < max) {
    if (capacity <= out->size()) capacity = std::min(max, out->size() + std::max(out->size(), kChunk));
    const size_t used = out->size();
    out->resize(capacity);
    const ssize_t n = ::read(fd, out->data() + used, capacity - used);
    if (n < 0) {
      out->resize(used);
      if (errno == EINTR) continue;
      return Error::FromErrno(errno, "read " + path);
    }
    out->resize(used + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return OkStatus();
}

Result<std::string> ReadBounded(const std::string& path, size_t max, int extra_flags = 0) {
  struct stat st {};
  auto fd = OpenRegularForRead(path, &st, extra_flags);
  if (!fd.ok()) return fd.error();
  std::string data;
  PLATFORM_RETURN_IF_ERROR(ReadUpTo(fd->get(), path, max, static_cast<size_t>(st.st_size), &data));
  return data;
}

// The mode a replacement of `path` gets: the existing file's, else `fallback`.
// A symbolic link is not followed: the rename replaces the link itself, so
// the file is made anew, and a planted link must not lend it the (often
// wider) mode of whatever it points at.
mode_t ReplacementMode(const std::string& path, mode_t fallback) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return fallback;
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<std::string> ReadFile(const std::string& path) { return ReadBounded(path, std::string().max_size()); }

Result<std::string> ReadFileNoFollow(const std::string& path) {
  return ReadBounded(path, std::string().max_size(), O_NOFOLLOW);
}

Result<std::string> ReadFileLimited(const std::string& path, size_t limit) {
  // One byte more than allowed tells "exactly at the limit" from "above it".
  const size_t max = limit < std::string().max_size() ? limit + 1 : limit;
  auto data = ReadBounded(path, max);
  if (!data.ok()) return data.error();
  if (data->size() > limit) {
    return Error("read " + path + ": file is larger than " + std::to_string(limit) + " bytes", kTooLarge);
  }
  return data;
}

Status ReadFileChunks(const std::string& path, size_t chunk, const std::function<Status(std::string_view)>& take) {
  struct stat st {};
  auto fd = OpenRegularForRead(path, &st);
  if (!fd.ok()) return fd.error();
  // No bigger than the file, so a small file costs a small buffer; a file
  // that reports no size (as /proc's do) is read a page at a time.
  chunk = std::max<size_t>(chunk, 1);
  const size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : size_t{4096};
  std::string buffer(std::min(size, chunk), '\0');
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno, "read " + path);
    }
    if (n == 0) return OkStatus();
    PLATFORM_RETURN_IF_ERROR(take(std::string_view(buffer.data(), static_cast<size_t>(n))));
  }
}

Result<FileHead> ReadFileHead(const std::string& path, size_t max) {
  struct stat st {};
  auto fd = OpenRegularForRead(path, &st);
  if (!fd.ok()) return fd.error();
  const size_t want = max < std::string().max_size() ? max + 1 : max;
  FileHead head;
  PLATFORM_RETURN_IF_ERROR(ReadUpTo(fd->get(), path, want, static_cast<size_t>(st.st_size), &head.data));
  head.size = std::max(static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(head.data.size()));
  if (head.data.size() > max) {
    head.data.resize(max);
    head.cut = true;
  } else {
    head.cut = head.size > head.data.size();  // the file shrank while it was read
  }
  return head;
}

Status AtomicReplace(const std::string& path, std::string_view data, mode_t mode) {
  const mode_t final_mode = ReplacementMode(path, mode);
  auto file = PendingFile::Create(path);
  if (!file.ok()) return file.error();
  PLATFORM_RETURN_IF_ERROR(file->Write(data));
  return file->Commit(final_mode, /*sync=*/true);
}

Result<std::string> FileBehindLinks(const std::string& path) {
  // As many links in a row as the system follows (Linux's MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (links == 0) return path;
      if (errno != ENOENT) return Error::FromErrno(errno, "lstat " + at);
      break;  // the links lead nowhere: the file they name is made
    }
    if (!S_ISLNK(st.st_mode)) {
      if (links == 0) return path;
      if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR, "open " + path);
      break;
    }
    if (links == kMaxLinks) return Error::FromErrno(ELOOP, "open " + path);
    auto target = ReadLink(at);
    if (!target.ok()) return target.error();
    // Not cleaned: ".." after a linked folder is resolved by the system,
    // from where that link leads.
    const size_t slash = at.rfind('/');
    at = target->starts_with('/') || slash == std::string::npos ? *target : at.substr(0, slash + 1) + *target;
  }
  const size_t slash = at.rfind('/');
  auto folder = EvalSymlinks(slash == std::string::npos ? "." : at.substr(0, slash + 1));
  if (!folder.ok()) return folder.error();
  return Join({*folder, at.substr(slash == std::string::npos ? 0 : slash + 1)});
}

Status AtomicReplaceBehindLinks(const std::string& path, std::string_view data, mode_t mode) {
  auto file = FileBehindLinks(path);
  if (!file.ok()) return file.error();
  return AtomicReplace(*file, data, mode);
}

Status AppendBytes(const std::string& path, std::string_view data, mode_t mode) {
  UniqueFd fd(OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, mode));
  if (!fd.valid()) return Error::FromErrno(errno, "open " + path);
  return AppendBytesTo(fd.get(), path, data);
}

Status AppendBytesTo(int fd, const std::string& path, std::string_view data) {
  if (data.empty()) return OkStatus();

  // The lock keeps a failed append's cut-back from removing a line that a
  // concurrent appender wrote after ours; it is released with the descriptor
  // or, for a descriptor kept open, right after the write.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return Error::FromErrno(errno, "lock " + path);
  struct Unlock {
    int fd;
    ~Unlock() { ::flock(fd, LOCK_UN); }
  } unlock{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::FromErrno(errno, "stat " + path);
  const ssize_t n = ::write(fd, data.data(), data.size());
  if (n == static_cast<ssize_t>(data.size())) return OkStatus();

  const Error failure = n < 0 ? Error::FromErrno(errno, "write " + path) : Error("write " + path + ": short write");
  if (n > 0 && ::ftruncate(fd, st.st_size) != 0) {
    return Wrap("truncate " + path + " after failed append", failure);
  }
  return failure;
}

Status MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return OkStatus();
  const std::string clean = Clean(path);
  // Create from the top down; every prefix that already is a directory is
  // fine, anything else in the way is an error naming that prefix.
  for (size_t end = clean.find('/', 1);; end = clean.find('/', end + 1)) {
    const std::string prefix = clean.substr(0, end);
    if (::mkdir(prefix.c_str(), mode) != 0) {
      const int err = errno;
      if (err != EEXIST || ::stat(prefix.c_str(), &st) != 0) return Error::FromErrno(err, "mkdir " + prefix);
      if (!S_ISDIR(st.st_mode)) return Error::FromErrno(ENOTDIR, "mkdir " + prefix);
    }
    if (end == std::string::npos) return OkStatus();
  }
}

void SyncDirectory(const std::string& dir) {
  const UniqueFd fd(OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (handle == nullptr) return names;
  while (const dirent* e = ::readdir(handle.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace platform::fs
