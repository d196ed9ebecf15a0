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
//   writer->Finish(std::chrono::seconds(10));
//
// Neither class owns its descriptor. LineReader belongs to the one reading
// thread. LineWriter is shared by the reading thread and every turn thread:
// they queue whole lines, and a thread of its own writes them in the order
// they were queued, so lines never interleave. A descriptor the host made
// non-blocking is waited on like a blocking one.
//
// A host that pauses reading, for however long, loses no line: queuing
// never waits, so the reading thread answers on (an interrupt or a shutdown
// is always read), while a turn waits for room before it queues (AwaitRoom),
// so its run waits for the host in bounded memory. Only on the way out does
// the writer give up on a host that takes nothing (Finish).

#ifndef KELVAR_SERVER_CODEC_H_
#define KELVAR_SERVER_CODEC_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancel/context.h"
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
  // How many bytes of lines may wait for the output before AwaitRoom makes a
  // turn wait: enough for the lines of a burst of events to go out together,
  // little beside a turn's own memory.
  static constexpr size_t kDefaultRoom = size_t{256} << 10;  // 256 KiB
  // How long the destructor lets a reader that takes nothing hold it.
  static constexpr std::chrono::milliseconds kDefaultStall = std::chrono::seconds(10);

  // Starts the writing thread (see started()).
  explicit LineWriter(int fd, size_t room = kDefaultRoom);
  // Finish(kDefaultStall), then the writing thread is joined; one stuck in a
  // write the reader never takes is detached instead, with the state it
  // shares (it ends when that write returns, or with the process).
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // OK once the writing thread runs; otherwise why it could not start, and
  // every line is dropped.
  const platform::Status& started() const { return started_; }

  // Queues `line` and a line feed, to be written whole after every line
  // queued before it, and returns at once: never waits for the reader,
  // whatever it does. A failed write is dropped without a report, as is a
  // line queued after Finish: the caller carries on as if it had been
  // written. Memory is bounded by the callers: the reading thread queues an
  // answer per request, a turn waits for room first (AwaitRoom).
  void WriteLine(std::string line);

  // Queues `lines`, one or more lines each ending in a line feed, as
  // WriteLine does.
  void WriteLines(std::string lines);

  // Waits until fewer bytes than the room wait for the output, for as long
  // as that takes: the reader may pause for any time. True when the caller
  // may queue a line now; false, without waiting further, once `ctx` has
  // ended or Finish has begun.
  bool AwaitRoom(const platform::cancel::Context& ctx);

  // The way out: drops every line queued from now on and waits until every
  // line queued before has been written. Gives up, with false, once the
  // output has taken no byte for `stall`, counted from the call or from its
  // last progress, whichever is later: a reader that stopped reading must
  // not keep the program from exiting. The lines not begun then are
  // dropped; the one being written may still end whole if the reader comes
  // back.
  bool Finish(std::chrono::milliseconds stall);

 private:
  struct State;

  // The writing thread: writes the queued lines, oldest first, until Finish
  // has emptied the queue or given up.
  static void Drain(const std::shared_ptr<State>& state);

  // Queues `line` (with its line feed) unless Finish has begun.
  void Queue(std::string line);

  // Shared with the writing thread, which may outlive this object.
  std::shared_ptr<State> state_;
  std::thread thread_;
  platform::Status started_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CODEC_H_
