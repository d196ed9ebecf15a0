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
// its lock guards the descriptor so that whole lines never interleave.

#ifndef KELVAR_SERVER_CODEC_H_
#define KELVAR_SERVER_CODEC_H_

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
  // after interruptions and short writes. A failed write is dropped without
  // a report: the caller carries on as if the line had been written.
  void WriteLine(std::string line);

  // Writes `lines`, one or more lines each ending in a line feed, in one
  // piece under the lock, with the same retries and silence as WriteLine.
  void WriteLines(std::string_view lines);

  // Writes `pieces` one after the other and a line feed as one line, with
  // the same lock, retries and silence as WriteLine, without joining them
  // first: a response echoes a huge request id straight from its own copy.
  void WriteJoined(std::span<const std::string_view> pieces);

 private:
  std::mutex mu_;  // held around the write of one line or block

  int fd_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CODEC_H_
