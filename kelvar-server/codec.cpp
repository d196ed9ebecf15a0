#include "kelvar-server/codec.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace kelvar_server
