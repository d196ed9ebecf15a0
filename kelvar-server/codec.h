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
// lines go out whole, one writer at a time, in the order they were queued.
// The reading thread only queues, and a thread of the writer's own writes
// what is queued; a turn writes its lines itself when no line is being
// written (Claim). A descriptor the host made non-blocking is waited on like
// a blocking one.
//
// A host that pauses reading, for however long, loses no line: queuing
// never waits, so the reading thread answers on (an interrupt or a shutdown
// is always read), while a turn waits for the host, for room before it
// queues (AwaitRoom) and in writing the lines it claimed, so its run waits
// in bounded memory. Only on the way out does the writer give up on a host
// that takes nothing (Finish).

#ifndef KELVAR_SERVER_CODEC_H_
#define KELVAR_SERVER_CODEC_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvar-server/out_line.h"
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
  struct State;

 public:
  // How many bytes of lines may wait for the output before AwaitRoom makes a
  // turn wait: enough for the lines of a burst of events to go out together,
  // little beside a turn's own memory.
  static constexpr size_t kDefaultRoom = size_t{256} << 10;  // 256 KiB
  // How long the destructor lets a reader that takes nothing hold it.
  static constexpr std::chrono::milliseconds kDefaultStall = std::chrono::seconds(10);

  // Lines a thread that may wait for the reader took to write itself
  // (Claim), with every line queued before them. They go out, whole and in
  // their place, when Write is called or the batch is destroyed, whichever
  // comes first: until then no other line is written, so a holder writes
  // them as soon as it has released its own locks. Empty when nothing is to
  // be written by its holder. Move-only.
  class Batch {
   public:
    Batch() = default;
    Batch(Batch&& other) noexcept = default;
    Batch& operator=(Batch&& other) noexcept;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Write(); }

    // Writes the lines, waiting for the reader as long as it takes (a failed
    // write drops them, as WriteLine says), then lets the lines queued
    // meanwhile go out on the writer's thread. Nothing when empty.
    void Write();

   private:
    friend class LineWriter;
    std::shared_ptr<State> state_;  // null when empty
    std::vector<OutLine> queued_;   // the lines queued before, oldest first
    std::string lines_;             // the holder's own
    size_t bytes_ = 0;              // of both
  };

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
  // queued before it by the writer's own thread, and returns at once: never
  // waits for the reader, whatever it does. A failed write is dropped
  // without a report, as is a line queued after Finish: the caller carries
  // on as if it had been written. Memory is bounded by the callers: the
  // reading thread queues an answer per request, a turn waits for room
  // first (AwaitRoom). The line is moved in and written from its own
  // pieces: queuing copies nothing of it.
  void WriteLine(OutLine line);
  void WriteLine(std::string line) { WriteLine(OutLine(std::move(line))); }

  // Queues `lines`, one or more lines each ending in a line feed, as
  // WriteLine does.
  void WriteLines(std::string lines);

  // For a thread that may wait for the reader (a turn): puts `lines`, one or
  // more lines each ending in a line feed, in their place after every line
  // queued before, without waiting. When no line is being written, the
  // caller takes them, with those queued before, as a Batch to write itself
  // (saving a hand-over to the writer's thread); otherwise they are queued
  // as by WriteLines and the Batch is empty. Lines queued after the call
  // come after them either way, so a caller that orders its lines with a
  // lock of its own claims under it and writes after releasing it.
  [[nodiscard]] Batch Claim(std::string lines);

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
  // dropped; the ones being written may still end whole if the reader comes
  // back. Several ways out may call it at once (a signal beside the end of
  // input): once one gives up, all do.
  bool Finish(std::chrono::milliseconds stall);

 private:
  // The writing thread: writes the queued lines, oldest first, whenever no
  // Batch is being written, until Finish has emptied the queue or given up.
  static void Drain(const std::shared_ptr<State>& state);

  // Queues `line` (with its line feed) unless Finish has begun.
  void Queue(OutLine line);

  // Shared with the writing thread and the batches, which may outlive this
  // object.
  std::shared_ptr<State> state_;
  std::thread thread_;
  platform::Status started_;
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_CODEC_H_
