// -----------------------------------------------------------------------------
// File: pipe.h
// -----------------------------------------------------------------------------
//
// Pipes between this process and its children, and writing to them without
// being killed by SIGPIPE.
//
// Both ends of every pipe made here are close-on-exec, so a child started by
// another thread at the same moment never inherits them (a stray copy of a
// write end would keep our reader from ever seeing end of file).
//
// Example:
//
//   auto pipe = MakePipe();
//   if (!pipe.ok()) return pipe.error();
//   PLATFORM_RETURN_IF_ERROR(WriteAll(pipe->write.get(), "hello\n"));

#ifndef PLATFORM_PROCESS_PIPE_H_
#define PLATFORM_PROCESS_PIPE_H_

#include <span>
#include <string_view>

#include "platform/process/unique_fd.h"
#include "platform/result.h"

namespace platform::process {

struct Pipe {
  UniqueFd read;   // the end to read from
  UniqueFd write;  // the end to write to
};

// A new pipe, both ends close-on-exec and blocking. Fails with "pipe: <os
// text>" (e.g. when the process is out of descriptors).
Result<Pipe> MakePipe();

// Switches O_NONBLOCK on or off for `fd`; fails with "fcntl: <os text>".
Status SetNonBlocking(int fd, bool on);

// Writes as much of `data` as the descriptor takes in one write(2) call,
// retrying on EINTR, and returns the number of bytes written (0 when a
// non-blocking descriptor is full). A reader that has gone gives "write:
// broken pipe" and never raises SIGPIPE, whatever the process's SIGPIPE
// disposition (the signal is blocked on the calling thread for the call and
// a pending one is consumed).
Result<size_t> WriteSome(int fd, std::string_view data);

// Writes all of `data` to a blocking descriptor (see WriteSome).
Status WriteAll(int fd, std::string_view data);

// What one read(2) of a stream gave: `bytes` read into the buffer, or the
// stream's end (end of file, or an error, which ends it too). Neither means
// a non-blocking descriptor has nothing yet.
struct ReadSomeResult {
  size_t bytes = 0;
  bool ended = false;
};

// Reads what `fd` holds into `buffer` with one read(2) call, retrying on EINTR.
ReadSomeResult ReadSome(int fd, std::span<char> buffer);

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_PIPE_H_
