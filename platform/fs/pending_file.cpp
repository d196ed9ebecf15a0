#include "platform/fs/pending_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/fs/temp_name.h"

namespace platform::fs {
namespace {

// A cleaner may take a temporary in the instant between its making and its
// locking; the writer then makes another. Each try costs a cleaner's full
// pass, so a few are plenty.
constexpr int kCreateTries = 8;

// A template for mkostemp next to `path`, hidden, with the base name cut so
// that the temporary name stays within the usual 255-byte name limit.
std::string TempTemplate(const std::string& path) {
  constexpr size_t kMaxBase = 200;
  std::string base = Base(path);
  if (base.size() > kMaxBase) base.resize(kMaxBase);
  return Join({Dir(path), "." + base + ".tmp-XXXXXX"});
}

// What the names of the temporaries of `path` start with, before the
// characters mkostemp puts in place of TempTemplate's X's.
std::string TempPrefix(const std::string& path) {
  std::string prefix = Base(TempTemplate(path));
  prefix.resize(prefix.size() - kTempSuffixSize);
  return prefix;
}

void LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// True when `name` still names the file open as `fd`: a cleaner that took
// the file before its writer locked it has unlinked it.
bool StillNamed(int fd, const std::string& name) {
  struct stat open_st {
  }, named_st{};
  return ::fstat(fd, &open_st) == 0 && ::lstat(name.c_str(), &named_st) == 0 && open_st.st_dev == named_st.st_dev &&
         open_st.st_ino == named_st.st_ino;
}

// Removes `temp` when no writer holds it. The unlink happens while the lock
// is held, so a writer that locks after us finds its name gone (StillNamed)
// and makes another.
void RemoveIfUnheld(const std::string& temp) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, temp)) {
    ::unlink(temp.c_str());
  }
  ::close(fd);
}

// Best effort: temporaries of `path` that writers killed before their rename
// left behind may hold secrets (auth.json's tokens) and would pile up.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string dir = Dir(path);
  const std::string prefix = TempPrefix(path);
  for (const std::string& name : EntryNames(dir)) {
    if (IsTempName(name, prefix)) RemoveIfUnheld(Join({dir, name}));
  }
}

}  // namespace

Result<PendingFile> PendingFile::Create(std::string path) {
  RemoveStaleTemporaries(path);
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    std::string temp = TempTemplate(path);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Error::FromErrno(errno, "open " + path);
    LockExclusive(fd);
    if (StillNamed(fd, temp)) return PendingFile(std::move(path), std::move(temp), fd);
    ::close(fd);
  }
  return Error("open " + path + ": temporary file removed while it was made");
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, {})), fd_(std::exchange(other.fd_, -1)) {}

PendingFile::~PendingFile() {
  // Unlinked before the lock goes, so no cleaner ever sees it unheld.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

Status PendingFile::Write(std::string_view data) {
  if (fd_ < 0 || temp_.empty()) return Error("write " + path_ + ": file already closed");
  if (!WriteAll(fd_, data)) return Error::FromErrno(errno, "write " + path_);
  return OkStatus();
}

Status PendingFile::Commit(mode_t mode, bool sync) {
  if (fd_ < 0 || temp_.empty()) return Error("write " + path_ + ": file already closed");
  // On failure the destructor removes the temporary.
  if (::fchmod(fd_, mode) != 0) return Error::FromErrno(errno, "chmod " + path_);
  if (sync && ::fsync(fd_) != 0) return Error::FromErrno(errno, "sync " + path_);
  // A second descriptor of the same open file keeps the lock until the
  // rename, while the close of the first reports what some file systems
  // report only there: that written data did not reach the disk.
  const int lock_fd = ::dup(fd_);
  if (lock_fd < 0) return Error::FromErrno(errno, "close " + path_);
  const int fd = std::exchange(fd_, lock_fd);
  if (::close(fd) != 0) return Error::FromErrno(errno, "close " + path_);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Error::FromErrno(errno, "rename " + temp_ + " " + path_);
  temp_.clear();
  ::close(std::exchange(fd_, -1));
  if (sync) SyncDirectory(Dir(path_));
  return OkStatus();
}

}  // namespace platform::fs
