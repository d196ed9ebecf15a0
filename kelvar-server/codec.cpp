#include "kelvar-server/codec.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/fs/files.h"

namespace kelvar_server {

using platform::Error;
using platform::Result;

LineReader::LineReader(int fd, std::string name, size_t buffer_size)
    : fd_(fd),
      name_(std::move(name)),
      max_buffer_size_(buffer_size > 0 ? buffer_size : 1),
      buffer_(std::min(max_buffer_size_, kInitialBufferSize)) {}

Result<std::optional<std::string>> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (start_ < end_) {
      const char* begin = buffer_.data() + start_;
      const void* newline = std::memchr(begin, '\n', end_ - start_);
      if (newline != nullptr) {
        size_t length = static_cast<const char*>(newline) - begin;
        line.append(begin, length);
        start_ += length + 1;
        return std::optional<std::string>(std::move(line));
      }
      line.append(begin, end_ - start_);
      start_ = end_ = 0;
    }
    if (eof_) break;
    if (line.size() >= buffer_.size() && buffer_.size() < max_buffer_size_) {
      // Everything buffered is in `line` by now, so the buffer can be replaced.
      buffer_ = std::vector<char>(std::min(max_buffer_size_, 2 * buffer_.size()));
    }
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno, "read " + name_);
    }
    if (n == 0) {
      eof_ = true;
      break;
    }
    start_ = 0;
    end_ = static_cast<size_t>(n);
  }
  if (line.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

void LineWriter::WriteLine(std::string line) {
  line.push_back('\n');
  WriteLines(line);
}

void LineWriter::WriteLines(std::string_view lines) {
  std::lock_guard lock(mu_);
  (void)platform::fs::WriteAll(fd_, lines);  // failures are dropped, as the header says
}

void LineWriter::WriteJoined(std::span<const std::string_view> pieces) {
  std::vector<iovec> parts;
  parts.reserve(pieces.size() + 1);
  for (std::string_view piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  static const char kFeed = '\n';
  parts.push_back({const_cast<char*>(&kFeed), 1});
  std::lock_guard lock(mu_);
  size_t next = 0;
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - next, IOV_MAX));
    ssize_t n = ::writev(fd_, parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // dropped, as the header says
    }
    // Skip what was written, resuming inside a part after a short write.
    auto written = static_cast<size_t>(n);
    while (next < parts.size() && written >= parts[next].iov_len) written -= parts[next++].iov_len;
    if (next < parts.size()) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + written;
      parts[next].iov_len -= written;
    }
  }
}

}  // namespace kelvar_server
