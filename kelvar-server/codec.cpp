#include "kelvar-server/codec.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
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

namespace {

// Appends `length` bytes at `data` to a line that may grow huge. Its room
// grows to the next power of two: grown by whatever each read happened to
// bring, a line's room could come to lie just below its size, and growing
// past it would briefly hold the line twice over.
void AppendToLine(std::string& line, const char* data, size_t length) {
  if (const size_t size = line.size() + length; size > line.capacity()) line.reserve(std::bit_ceil(size));
  line.append(data, length);
}

}  // namespace

Result<std::optional<std::string>> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (start_ < end_) {
      const char* begin = buffer_.data() + start_;
      const void* newline = std::memchr(begin, '\n', end_ - start_);
      if (newline != nullptr) {
        size_t length = static_cast<const char*>(newline) - begin;
        AppendToLine(line, begin, length);
        start_ += length + 1;
        return std::optional<std::string>(std::move(line));
      }
      AppendToLine(line, begin, end_ - start_);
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

  // Hands the turn to write on, once `bytes` have been written by its
  // holder: the writing thread takes the lines queued meanwhile. `mu` is
  // held.
  void Release(size_t bytes) {
    pending -= bytes;
    writing = false;
    if (idle && (!queue.empty() || closing)) work.notify_one();
    changed.notify_all();
  }

  const int fd;
  const size_t room;
  std::mutex mu;
  std::condition_variable work;     // for the writing thread: lines to write, or Finish
  std::condition_variable changed;  // for AwaitRoom, Finish and the destructor: lines written, an end
  std::deque<OutLine> queue;        // guarded by mu: lines not begun, each with its feed, oldest first
  size_t pending = 0;               // guarded by mu: bytes of `queue` and of the lines being written
  bool writing = false;             // guarded by mu: the turn to write is taken (a Batch or the thread)
  bool idle = false;                // guarded by mu: the writing thread waits for `work`
  bool drain_writing = false;       // guarded by mu: the writing thread holds the turn
  bool closing = false;             // guarded by mu: Finish began; no line is queued any more
  bool abandoned = false;           // guarded by mu: Finish gave up; the thread ends
  bool done = false;                // guarded by mu: the writing thread has ended or never began
  // Read by Finish without the lock, written by whoever writes.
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

// Moves every line of `queue` to the end of `lines`; the bytes moved.
size_t TakeAll(std::deque<OutLine>& queue, std::vector<OutLine>& lines) {
  size_t bytes = 0;
  for (OutLine& line : queue) {
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  queue.clear();
  return bytes;
}

iovec PartOf(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

// Adds the pieces of every line of `lines` to `parts`, in order.
void AddParts(const std::vector<OutLine>& lines, std::vector<iovec>& parts) {
  for (const OutLine& line : lines) {
    for (size_t i = 0; i < line.piece_count(); ++i) parts.push_back(PartOf(line.piece(i)));
  }
}

}  // namespace

LineWriter::Batch& LineWriter::Batch::operator=(Batch&& other) noexcept {
  if (this != &other) {
    Write();
    state_ = std::move(other.state_);
    queued_ = std::move(other.queued_);
    lines_ = std::move(other.lines_);
    bytes_ = other.bytes_;
  }
  return *this;
}

void LineWriter::Batch::Write() {
  if (state_ == nullptr) return;
  const std::shared_ptr<State> state = std::move(state_);
  if (queued_.empty()) {
    // A turn's own line alone: the common case, without a list of parts.
    iovec part = PartOf(lines_);
    (void)WriteParts({&part, 1}, state->fd, state->progressed);  // failures are dropped, as the header says
  } else {
    std::vector<iovec> parts;
    parts.reserve(queued_.size() + 1);
    AddParts(queued_, parts);
    parts.push_back(PartOf(lines_));
    (void)WriteParts(parts, state->fd, state->progressed);
  }
  queued_.clear();
  lines_.clear();
  std::lock_guard lock(state->mu);
  state->Release(bytes_);
}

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
    std::unique_lock lock(state_->mu);
    state_->changed.wait(lock, [this] { return state_->done || state_->drain_writing; });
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
  std::vector<OutLine> batch;
  std::vector<iovec> parts;
  std::unique_lock lock(s.mu);
  for (;;) {
    s.idle = true;
    s.work.wait(lock, [&s] { return s.abandoned || (!s.writing && (!s.queue.empty() || s.closing)); });
    s.idle = false;
    if (s.abandoned || s.queue.empty()) break;
    s.writing = true;
    s.drain_writing = true;
    const size_t bytes = TakeAll(s.queue, batch);
    NoteProgress(s.progressed);
    lock.unlock();
    parts.clear();
    AddParts(batch, parts);
    (void)WriteParts(parts, s.fd, s.progressed);  // failures are dropped, as the header says
    batch.clear();
    lock.lock();
    s.drain_writing = false;
    s.Release(bytes);
  }
  s.done = true;
  s.changed.notify_all();
}

void LineWriter::Queue(OutLine line) {
  State& s = *state_;
  bool wake = false;
  {
    std::lock_guard lock(s.mu);
    if (s.closing) return;
    s.pending += line.size();
    s.queue.push_back(std::move(line));
    wake = s.idle && !s.writing;
  }
  if (wake) s.work.notify_one();
}

void LineWriter::WriteLine(OutLine line) {
  // Appended as a piece of its own where the line has no room for it, so a
  // huge line is never moved for its feed.
  line.Append("\n");
  Queue(std::move(line));
}

void LineWriter::WriteLines(std::string lines) { Queue(OutLine(std::move(lines))); }

LineWriter::Batch LineWriter::Claim(std::string lines) {
  State& s = *state_;
  Batch batch;
  std::lock_guard lock(s.mu);
  if (s.closing) return batch;
  s.pending += lines.size();
  if (s.writing) {
    s.queue.push_back(OutLine(std::move(lines)));
    return batch;
  }
  s.writing = true;
  batch.state_ = state_;
  batch.bytes_ = TakeAll(s.queue, batch.queued_) + lines.size();
  batch.lines_ = std::move(lines);
  NoteProgress(s.progressed);
  return batch;
}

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
    if (s.idle) s.work.notify_one();
    // Turns waiting for room give up.
    s.changed.notify_all();
  }
  const Clock::time_point began = Clock::now();
  while (!s.done) {
    // Another way out (a signal beside the end of input) gave up first.
    if (s.abandoned) return false;
    if (s.pending == 0 && !s.writing) {
      // Nothing left to write: the thread ends at once, whatever the limit.
      s.changed.wait(lock, [&s] { return s.done; });
      break;
    }
    const Clock::time_point give_up = std::max(began, s.LastProgress()) + stall;
    if (Clock::now() >= give_up) {
      s.abandoned = true;
      for (const OutLine& line : s.queue) s.pending -= line.size();
      s.queue.clear();
      if (s.idle) s.work.notify_one();
      s.changed.notify_all();
      return false;
    }
    s.changed.wait_until(lock, give_up);
  }
  return true;
}

}  // namespace kelvar_server
