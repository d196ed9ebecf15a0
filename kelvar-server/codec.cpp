#include "kelvar-server/codec.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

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
  iovec part{const_cast<char*>(lines.data()), lines.size()};
  std::lock_guard lock(mu_);
  if (!finished_) (void)WriteParts({&part, 1});  // failures are dropped, as the header says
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
  if (!finished_) (void)WriteParts(parts);  // dropped, as the header says
}

bool LineWriter::WriteParts(std::span<iovec> parts) {
  // One call writes at most this much, so that Finish sees a slow reader
  // make progress through a long line.
  constexpr size_t kMaxWrite = size_t{64} << 10;
  size_t next = 0;
  while (next < parts.size()) {
    size_t count = 0;
    size_t bytes = 0;
    while (next + count < parts.size() && count < IOV_MAX && bytes < kMaxWrite) bytes += parts[next + count++].iov_len;
    // The last part may take the call past the limit: only its head goes now.
    iovec& last = parts[next + count - 1];
    const size_t last_length = last.iov_len;
    if (bytes > kMaxWrite) last.iov_len -= bytes - kMaxWrite;
    const ssize_t n = ::writev(fd_, &parts[next], static_cast<int>(count));
    last.iov_len = last_length;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A host that made our output non-blocking still reads it: wait for room.
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    written_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    // Skip what was written, resuming inside a part after a short write.
    auto written = static_cast<size_t>(n);
    while (next < parts.size() && written >= parts[next].iov_len) written -= parts[next++].iov_len;
    if (next < parts.size()) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + written;
      parts[next].iov_len -= written;
    }
  }
  return true;
}

bool LineWriter::Finish(std::chrono::milliseconds stall) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(50);  // how often the progress is looked at
  uint64_t seen = written_.load(std::memory_order_relaxed);
  Clock::time_point progressed = Clock::now();
  // A plain lock polled: the timed lock's clock-based wait is invisible to
  // ThreadSanitizer, which then reports the lock as never taken.
  std::unique_lock lock(mu_, std::defer_lock);
  while (!lock.try_lock()) {
    std::this_thread::sleep_for(std::min(kLook, stall));
    const uint64_t now_written = written_.load(std::memory_order_relaxed);
    if (now_written != seen) {
      seen = now_written;
      progressed = Clock::now();
    } else if (Clock::now() - progressed >= stall) {
      return false;
    }
  }
  finished_ = true;
  return true;
}

}  // namespace kelvar_server
