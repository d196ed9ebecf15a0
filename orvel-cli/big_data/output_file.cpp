#include "orvel-cli/big_data/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace orvel::big_data {
namespace {

constexpr size_t kBufferSize = 64 << 10;

mode_t CurrentUmask() {
  // Reading the mask means setting it; this program runs one command on one
  // thread, so nothing else creates files meanwhile.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

platform::Result<OutputFile> OutputFile::Create(std::string path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode &= ~CurrentUmask();
  }
  std::string pattern = platform::fs::Join({platform::fs::Dir(path), "." + platform::fs::Base(path) + ".tmp-XXXXXX"});
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return platform::Error::FromErrno(errno, "open " + path);
  return OutputFile(std::move(path), std::string(name.data()), fd, mode);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      mode_(other.mode_),
      buffer_(std::move(other.buffer_)) {
  other.fd_ = -1;
  other.temp_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

platform::Status OutputFile::FlushBuffer() {
  if (buffer_.empty()) return platform::OkStatus();
  if (!platform::fs::WriteAll(fd_, buffer_)) return platform::Error::FromErrno(errno, "write " + path_);
  buffer_.clear();
  return platform::OkStatus();
}

platform::Status OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return platform::Error("write " + path_ + ": file already closed");
  buffer_.append(data);
  if (buffer_.size() >= kBufferSize) return FlushBuffer();
  return platform::OkStatus();
}

platform::Status OutputFile::Commit() {
  if (fd_ < 0) return platform::Error("write " + path_ + ": file already closed");
  PLATFORM_RETURN_IF_ERROR(FlushBuffer());
  if (::fchmod(fd_, mode_) != 0) return platform::Error::FromErrno(errno, "chmod " + path_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return platform::Error::FromErrno(errno, "write " + path_);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    return platform::Error::FromErrno(errno, "rename " + temp_ + " " + path_);
  }
  temp_.clear();
  return platform::OkStatus();
}

}  // namespace orvel::big_data
