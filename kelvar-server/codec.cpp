#include "kelvar-server/codec.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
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

using Clock = std::chrono::steady_clock;

struct LineWriter::State {
  State(int fd, size_t room) : fd(fd), room(room) {}

  Clock::time_point LastProgress() const {
    return Clock::time_point(Clock::duration(progressed.load(std::memory_order_relaxed)));
  }

  const int fd;
  const size_t room;
  std::mutex mu;
  std::condition_variable work;     // for the writing thread: a line was queued, or Finish began
  std::condition_variable changed;  // for AwaitRoom and Finish: lines written, a context ended, the thread done
  std::deque<std::string> queue;    // guarded by mu: lines not begun, each with its feed, oldest first
  size_t pending = 0;               // guarded by mu: bytes of `queue` and of the lines being written
  bool idle = false;                // guarded by mu: the writing thread waits for `work`
  bool closing = false;             // guarded by mu: Finish began; no line is queued any more
  bool abandoned = false;           // guarded by mu: Finish gave up; the thread ends after its write
  bool done = false;                // guarded by mu: the writing thread has ended or never began
  // Read by Finish without the lock, written by the writing thread.
  std::atomic<Clock::rep> progressed{0};
};

namespace {

// Notes in `progressed` that the output took bytes, or that a write began,
// now.
void NoteProgress(std::atomic<Clock::rep>& progressed) {
  progressed.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

// Writes all of `parts` to `fd`, noting each step of progress in
// `progressed`. False on a failure.
bool WriteParts(std::span<iovec> parts, int fd, std::atomic<Clock::rep>& progressed) {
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
    const ssize_t n = ::writev(fd, &parts[next], static_cast<int>(count));
    last.iov_len = last_length;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A host that made our output non-blocking still reads it: wait for
      // room. A line once begun is not given up, or the host would read
      // half of it followed by the next.
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n > 0) NoteProgress(progressed);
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

}  // namespace

LineWriter::LineWriter(int fd, size_t room) : state_(std::make_shared<State>(fd, room)) {
  try {
    thread_ = std::thread([state = state_] { Drain(state); });
  } catch (const std::system_error& e) {
    started_ = Error(std::string("start the output's writer: ") + e.what());
    std::lock_guard lock(state_->mu);
    state_->closing = true;
    state_->done = true;
  }
}

LineWriter::~LineWriter() {
  (void)Finish(kDefaultStall);
  if (!thread_.joinable()) return;
  bool done = false;
  {
    std::lock_guard lock(state_->mu);
    done = state_->done;
  }
  if (done) {
    thread_.join();
  } else {
    // Stuck in a write that the reader never takes: it holds the state it
    // shares and ends once that write returns, or with the process.
    thread_.detach();
  }
}

void LineWriter::Drain(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::vector<std::string> batch;
  std::vector<iovec> parts;
  std::unique_lock lock(s.mu);
  for (;;) {
    if (s.queue.empty() && !s.closing) {
      s.idle = true;
      s.work.wait(lock, [&s] { return !s.queue.empty() || s.closing; });
      s.idle = false;
    }
    if (s.queue.empty() || s.abandoned) break;
    // Every line queued so far goes out in one write where it can.
    size_t bytes = 0;
    while (!s.queue.empty() && batch.size() < IOV_MAX) {
      bytes += s.queue.front().size();
      batch.push_back(std::move(s.queue.front()));
      s.queue.pop_front();
    }
    NoteProgress(s.progressed);
    lock.unlock();
    parts.clear();
    for (const std::string& line : batch) parts.push_back({const_cast<char*>(line.data()), line.size()});
    (void)WriteParts(parts, s.fd, s.progressed);  // failures are dropped, as the header says
    batch.clear();
    lock.lock();
    s.pending -= bytes;
    s.changed.notify_all();
  }
  s.done = true;
  s.changed.notify_all();
}

void LineWriter::Queue(std::string line) {
  State& s = *state_;
  bool wake = false;
  {
    std::lock_guard lock(s.mu);
    if (s.closing) return;
    s.pending += line.size();
    s.queue.push_back(std::move(line));
    wake = s.idle;
  }
  if (wake) s.work.notify_one();
}

void LineWriter::WriteLine(std::string line) {
  line.push_back('\n');
  Queue(std::move(line));
}

void LineWriter::WriteLines(std::string lines) { Queue(std::move(lines)); }

bool LineWriter::AwaitRoom(const platform::cancel::Context& ctx) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.closing) return false;
    if (s.pending < s.room) return !ctx.Done();
  }
  // Registered before the lock is taken and dropped after it is released,
  // so that the wake-up never waits for a lock this thread holds.
  platform::cancel::Registration wake = ctx.OnDone([&s] {
    std::lock_guard lock(s.mu);
    s.changed.notify_all();
  });
  std::unique_lock lock(s.mu);
  s.changed.wait(lock, [&] { return s.pending < s.room || s.closing || ctx.Done(); });
  return !s.closing && !ctx.Done();
}

bool LineWriter::Finish(std::chrono::milliseconds stall) {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  if (s.abandoned) return false;
  if (!s.closing) {
    s.closing = true;
    s.work.notify_one();
    // Turns waiting for room give up.
    s.changed.notify_all();
  }
  const Clock::time_point began = Clock::now();
  while (!s.done) {
    if (s.pending == 0) {
      // Nothing left to write: the thread ends at once, whatever the limit.
      s.changed.wait(lock, [&s] { return s.done; });
      break;
    }
    const Clock::time_point give_up = std::max(began, s.LastProgress()) + stall;
    if (Clock::now() >= give_up) {
      s.abandoned = true;
      for (const std::string& line : s.queue) s.pending -= line.size();
      s.queue.clear();
      return false;
    }
    s.changed.wait_until(lock, give_up);
  }
  return true;
}

}  // namespace kelvar_server
