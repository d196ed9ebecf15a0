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
// its lock guards the descriptor so that whole lines never interleave. A
// descriptor the host made non-blocking is waited on like a blocking one.
// Before the program exits, Finish lets the line being written end whole.

#ifndef KELVAR_SERVER_CODEC_H_
#define KELVAR_SERVER_CODEC_H_

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // than end of input is returned as an error and drops the partial line.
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
  explicit LineWriter(int fd) : fd_(fd) {}

  // Appends a line feed and writes the whole line under the lock, retrying
  // after interruptions and short writes, and waiting for room when the
  // descriptor is non-blocking and full. A failed write is dropped without
  // a report: the caller carries on as if the line had been written.
  void WriteLine(std::string line);

  // Writes `lines`, one or more lines each ending in a line feed, in one
  // piece under the lock, with the same retries and silence as WriteLine.
  void WriteLines(std::string_view lines);

  // Writes `pieces` one after the other and a line feed as one line, with
  // the same lock, retries and silence as WriteLine, without joining them
  // first: a response echoes a huge request id straight from its own copy.
  void WriteJoined(std::span<const std::string_view> pieces);

  // Waits until no line is being written, then drops every later line, so
  // that exiting never leaves the reader half a line. The wait ends early,
  // with false, once the output has taken no byte for `stall`: a reader that
  // stopped reading must not keep the program from exiting.
  bool Finish(std::chrono::milliseconds stall);

 private:
  // Writes all of `parts` under the lock; false on a failure.
  bool WriteParts(std::span<iovec> parts);

  std::mutex mu_;          // held around the write of one line or block
  bool finished_ = false;  // guarded by mu_: lines are dropped from now on
  // Bytes written so far; Finish watches it without the lock.
  std::atomic<uint64_t> written_{0};

  int fd_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CODEC_H_
