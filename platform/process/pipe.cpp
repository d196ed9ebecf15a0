/*
 * Creates pipes and makes raw reads and writes on descriptors. MakePipe opens close-on-exec pairs,
 * and WriteSome and ReadSome each make one call, retrying on EINTR. Both report a full or empty
 * non-blocking descriptor as zero bytes rather than an error, and WriteAll repeats WriteSome,
 * polling whenever it gets zero.
 */
#include "platform/process/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform::process {

Result<Pipe> MakePipe() {
  int fds[2];
  // O_CLOEXEC is set at creation, so a program exec'd from another thread never inherits these
  // ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::FromErrno(errno, "pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Status SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Error::FromErrno(errno, "fcntl");
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return Error::FromErrno(errno, "fcntl");
  return OkStatus();
}

Result<size_t> WriteSome(int fd, std::string_view data) {
  if (data.empty()) return size_t{0};
  // SIGPIPE for a write is sent to the writing thread, so blocking it here
  // and taking a pending one off before unblocking keeps it from ever being
  // delivered, without touching the process-wide disposition.
  sigset_t pipe_only;
  sigset_t old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  int saved = errno;
  // Only when SIGPIPE was not already blocked: a pending one that the caller had blocked is left
  // for the caller.
  if (n < 0 && saved == EPIPE && !sigismember(&old_mask, SIGPIPE)) {
    struct timespec zero {};
    // A zero timeout takes a pending SIGPIPE without waiting; if none is pending the call fails at
    // once.
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (n >= 0) return static_cast<size_t>(n);
  if (saved == EAGAIN || saved == EWOULDBLOCK) return size_t{0};
  return Error::FromErrno(saved, "write");
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = WriteSome(fd, data);
    if (!n.ok()) return n.error();
    if (*n == 0) {  // a non-blocking descriptor is full: wait until it drains
      struct pollfd p = {fd, POLLOUT, 0};
      // An interrupted poll just loops and retries the write.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return Error::FromErrno(errno, "poll");
      continue;
    }
    data.remove_prefix(*n);
  }
  return OkStatus();
}

ReadSomeResult ReadSome(int fd, std::span<char> buffer) {
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) return ReadSomeResult{.bytes = static_cast<size_t>(n)};
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadSomeResult{};
  // A return of 0 is end-of-file, and any error other than EAGAIN is also reported as ended, with
  // its errno dropped; an empty buffer reads 0 and so reads as ended too.
  return ReadSomeResult{.ended = true};
}

}  // namespace platform::process
