// -----------------------------------------------------------------------------
// File: codec.h
// -----------------------------------------------------------------------------
//
// The byte side of the line protocol: a buffered line reader over the input
// descriptor and a line writer over the output descriptor.
//
// Example:
//
//   LineReader in(STDIN_FILENO, "/dev/stdin");
//   auto writer = std::make_shared<LineWriter>(STDOUT_FILENO);
//   while (true) {
//     auto line = in.ReadLine();
//     if (!line.ok() || !line->has_value()) break;
//     writer->WriteLine(Answer(**line));
//   }
//
// Neither class owns its descriptor. LineReader belongs to the one reading
// thread. LineWriter is shared by the reading thread and every turn thread:
// its turn to write guards the descriptor so that whole lines never
// interleave. A descriptor the host made non-blocking is waited on like a
// blocking one. Before the program exits, Finish lets the line being written
// end whole.
//
// A host that stops reading: the line being written waits for it, but no
// other line waits longer than the writer's stall limit without the output
// taking a byte. Such a line is dropped, so that the reading thread answers
// on (and sees the end of its input) and the program can exit.

#ifndef KELVAR_SERVER_CODEC_H_
#define KELVAR_SERVER_CODEC_H_

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kelvar_server {

class LineReader {
 public:
  static constexpr size_t kBufferSize = 1 << 20;          // 1 MiB
  static constexpr size_t kInitialBufferSize = 16 << 10;  // 16 KiB

  // Reads `fd` through a buffer of at most `buffer_size` bytes; `name` names
  // the input in errors ("read <name>: <cause>"). The buffer starts small
  // (requests are short lines) and doubles, up to `buffer_size`, while a line
  // outgrows it, so that a long line takes fewer reads.
  LineReader(int fd, std::string name, size_t buffer_size = kBufferSize);

  // The next line without its line feed. A line may be longer than the
  // buffer: it has no length limit. At end of input a last line without a
  // line feed is still returned; after that, nullopt. A read failure other
  // than end of input is returned as an error and drops the partial line. A
  // descriptor with nothing to read yet that the host made non-blocking is
  // waited on, as a blocking one would be.
  platform::Result<std::optional<std::string>> ReadLine();

 private:
  int fd_;
  std::string name_;
  size_t max_buffer_size_;
  std::vector<char> buffer_;
  size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
  size_t end_ = 0;
  bool eof_ = false;
};

class LineWriter {
 public:
  // How long a line waits for its turn while the line being written takes
  // no byte, before it is dropped.
  static constexpr std::chrono::milliseconds kDefaultStall = std::chrono::seconds(10);

  explicit LineWriter(int fd, std::chrono::milliseconds stall = kDefaultStall) : fd_(fd), stall_(stall) {}

  // Appends a line feed and writes the whole line in one turn, retrying
  // after interruptions and short writes, and waiting for room when the
  // descriptor is non-blocking and full. A failed write, and a line dropped
  // because the line before it stalled (see the file comment), are dropped
  // without a report: the caller carries on as if the line had been
  // written.
  void WriteLine(std::string line);

  // Writes `lines`, one or more lines each ending in a line feed, in one
  // turn, with the same retries, limit and silence as WriteLine.
  void WriteLines(std::string_view lines);

  // Writes `pieces` one after the other and a line feed as one line, with
  // the same turn, retries, limit and silence as WriteLine, without joining
  // them first: a response echoes a huge request id straight from its own
  // copy.
  void WriteJoined(std::span<const std::string_view> pieces);

  // Waits until no line is being written, then drops every later line, so
  // that exiting never leaves the reader half a line. The wait ends early,
  // with false, once the line being written has taken no byte for `stall`
  // (counted from its last progress, which may lie before the call): a
  // reader that stopped reading must not keep the program from exiting.
  bool Finish(std::chrono::milliseconds stall);

  // Whether the line being written has taken no byte for the stall limit: a
  // line waiting now would be dropped at once. For those who wait for a
  // writer on a lock of their own (turn.h).
  bool Stalled() const;

 private:
  using Clock = std::chrono::steady_clock;

  // Waits for the turn to write; false, without the turn, when the line
  // being written has not moved for `stall` or the writer is finished.
  bool AcquireTurn(std::chrono::milliseconds stall);
  void ReleaseTurn();

  // Writes all of `parts`; the turn is held. False on a failure.
  bool WriteParts(std::span<iovec> parts);

  // Notes that the line being written moved (or began) now.
  void NoteProgress() { progressed_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

  const int fd_;
  const std::chrono::milliseconds stall_;

  mutable std::mutex mu_;  // guards busy_ and finished_
  std::condition_variable turn_free_;
  bool busy_ = false;      // a line is being written: the turn is taken
  bool finished_ = false;  // lines are dropped from now on
  // When the line being written last took bytes, in Clock ticks; waiters
  // read it without the lock.
  std::atomic<Clock::rep> progressed_{0};
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CODEC_H_
