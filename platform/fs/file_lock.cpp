#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::fs {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileLock> LockFile(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  FileLock lock(fd);  // closes the descriptor on every path below
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Error::FromErrno(errno, "flock " + path);
  }
  return lock;
}

Result<FileLock> TryLockFile(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Error("flock " + path + ": held by another process", kLockBusy);
    if (errno != EINTR) return Error::FromErrno(errno, "flock " + path);
  }
  return lock;
}

Result<FileLock> LockDirectory(const std::string& dir, bool wait) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::FromErrno(errno, "open " + dir);
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EWOULDBLOCK) return Error("flock " + dir + ": held by another process", kLockBusy);
    if (errno != EINTR) return Error::FromErrno(errno, "flock " + dir);
  }
  return lock;
}

}  // namespace platform::fs
