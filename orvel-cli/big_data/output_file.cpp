#include "orvel-cli/big_data/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/path.h"

namespace orvel::big_data {
namespace {

constexpr size_t kBufferSize = 64 << 10;

// Runs that share a folder and a second would need this many files of one
// name before one of them fails.
constexpr int kMaxSuffix = 10000;

std::string Candidate(const std::string& dir, std::string_view stem, std::string_view ext, int n) {
  std::string name(stem);
  if (n > 1) name += "_" + std::to_string(n);
  name += ext;
  return platform::fs::Join({dir, name});
}

struct Claim {
  std::string path;
  struct stat st {};
};

// Creates the first free name; O_EXCL also refuses a dangling symbolic link,
// so nothing is ever created through one.
platform::Result<Claim> ClaimName(const std::string& dir, std::string_view stem, std::string_view ext, mode_t mode) {
  Claim claim;
  for (int n = 1;; ++n) {
    claim.path = Candidate(dir, stem, ext, n);
    const int fd = ::open(claim.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST && n < kMaxSuffix) continue;
    if (fd < 0) return platform::Error::FromErrno(errno, "open " + claim.path);
    const int stat_result = ::fstat(fd, &claim.st);
    const int err = errno;
    ::close(fd);
    if (stat_result != 0) {
      ::unlink(claim.path.c_str());
      return platform::Error::FromErrno(err, "open " + claim.path);
    }
    return claim;
  }
}

}  // namespace

platform::Result<OutputFile> OutputFile::CreateNew(const std::string& dir, std::string_view stem, std::string_view ext,
                                                   mode_t mode) {
  auto claim = ClaimName(dir, stem, ext, mode);
  if (!claim.ok()) return claim.error();
  auto content = platform::fs::PendingFile::Create(claim->path);
  if (!content.ok()) {
    ::unlink(claim->path.c_str());
    return content.error();
  }
  // The content takes the mode the kernel gave the claim (`mode` less the
  // umask).
  return OutputFile(claim->path, claim->st.st_ino, claim->st.st_mode & 07777, std::move(*content));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      claim_(other.claim_),
      mode_(other.mode_),
      content_(std::move(other.content_)),
      buffer_(std::move(other.buffer_)) {
  other.content_.reset();
}

OutputFile::~OutputFile() {
  if (!content_.has_value()) return;
  content_.reset();  // removes the temporary
  // The claim goes too, unless something else has taken its place.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == claim_ && st.st_size == 0) ::unlink(path_.c_str());
}

platform::Status OutputFile::FlushBuffer() {
  if (buffer_.empty()) return platform::OkStatus();
  PLATFORM_RETURN_IF_ERROR(content_->Write(buffer_));
  buffer_.clear();
  return platform::OkStatus();
}

platform::Status OutputFile::Write(std::string_view data) {
  if (!content_.has_value()) return platform::Error("write " + path_ + ": file already closed");
  buffer_.append(data);
  if (buffer_.size() >= kBufferSize) return FlushBuffer();
  return platform::OkStatus();
}

platform::Status OutputFile::Commit() {
  if (!content_.has_value()) return platform::Error("write " + path_ + ": file already closed");
  PLATFORM_RETURN_IF_ERROR(FlushBuffer());
  PLATFORM_RETURN_IF_ERROR(content_->Commit(mode_, /*sync=*/false));
  content_.reset();
  return platform::OkStatus();
}

}  // namespace orvel::big_data
