#include "kelvar-server/codec.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A host that made our input non-blocking still writes to it.
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return Error::FromErrno(errno, "poll " + name_);
        continue;
      }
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
  if (!AcquireTurn(stall_)) return;  // dropped, as the header says
  (void)WriteParts({&part, 1});      // failures too
  ReleaseTurn();
}

void LineWriter::WriteJoined(std::span<const std::string_view> pieces) {
  std::vector<iovec> parts;
  parts.reserve(pieces.size() + 1);
  for (std::string_view piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  static const char kFeed = '\n';
  parts.push_back({const_cast<char*>(&kFeed), 1});
  if (!AcquireTurn(stall_)) return;  // dropped, as the header says
  (void)WriteParts(parts);
  ReleaseTurn();
}

bool LineWriter::AcquireTurn(std::chrono::milliseconds stall) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (finished_) return false;
    if (!busy_) {
      busy_ = true;
      NoteProgress();
      return true;
    }
    const Clock::time_point give_up =
        Clock::time_point(Clock::duration(progressed_.load(std::memory_order_relaxed))) + stall;
    if (Clock::now() >= give_up) return false;
    turn_free_.wait_until(lock, give_up);
  }
}

void LineWriter::ReleaseTurn() {
  {
    std::lock_guard lock(mu_);
    busy_ = false;
  }
  // Every waiter looks: one of them may be giving up at this moment.
  turn_free_.notify_all();
}

bool LineWriter::WriteParts(std::span<iovec> parts) {
  // One call writes at most this much, so that waiters see a slow reader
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
      // A host that made our output non-blocking still reads it: wait for
      // room. The line once begun is not given up, or the host would read
      // half of it followed by the next.
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n > 0) NoteProgress();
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

bool LineWriter::Stalled() const {
  std::lock_guard lock(mu_);
  return busy_ &&
         Clock::now() >= Clock::time_point(Clock::duration(progressed_.load(std::memory_order_relaxed))) + stall_;
}

bool LineWriter::Finish(std::chrono::milliseconds stall) {
  const bool whole = AcquireTurn(stall);
  std::lock_guard lock(mu_);
  finished_ = true;
  if (whole) busy_ = false;
  return whole;
}

}  // namespace kelvar_server
