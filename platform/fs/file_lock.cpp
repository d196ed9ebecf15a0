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

namespace {

// Takes the exclusive lock of the open `fd`, `name` in errors; without
// `wait`, kLockBusy when another holder has it.
Status TakeLock(int fd, const std::string& name, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EWOULDBLOCK) return Error("flock " + name + ": held by another process", kLockBusy);
    if (errno != EINTR) return Error::FromErrno(errno, "flock " + name);
  }
  return OkStatus();
}

}  // namespace

Result<FileLock> LockFile(const std::string& path, mode_t mode, bool wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return Error::FromErrno(errno, "open " + path);
  FileLock lock(fd);  // closes the descriptor on every path below
  PLATFORM_RETURN_IF_ERROR(TakeLock(fd, path, wait));
  return lock;
}

Result<FileLock> LockDirectory(const std::string& dir, bool wait) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::FromErrno(errno, "open " + dir);
  FileLock lock(fd);
  PLATFORM_RETURN_IF_ERROR(TakeLock(fd, dir, wait));
  return lock;
}

}  // namespace platform::fs
