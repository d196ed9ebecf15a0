/*
 * Implements ReadLine as a loop. It returns a buffered line as soon as one is complete; otherwise
 * it polls the input and the wake descriptor together and appends whatever read returns.
 */
#include "orvel-cli/auth/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::auth {
namespace {

constexpr size_t kReadSize = 4096;

}  // namespace

platform::Result<std::optional<std::string>> LineReader::ReadLine(int wake_fd) {
  while (true) {
    if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl + 1);
      buffer_.erase(0, nl + 1);
      return std::optional<std::string>(std::move(line));
    }
    if (at_end_) return platform::Error("EOF", platform::kEndOfInput);

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // A negative wake_fd polls only the input. The timeout of -1 waits with no limit.
    int n = ::poll(fds, wake_fd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::Error::FromErrno(errno, "poll");
    }
    // The wake check comes before the read, so a wake-up wins even when input is also ready; bytes
    // already buffered stay for the next call.
    if (wake_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) return std::optional<std::string>();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;

    char chunk[kReadSize];
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return platform::Error::FromErrno(errno, "read");
    }
    // Zero bytes marks end of input. Later calls return any complete lines still buffered, then
    // the EOF error; a final piece without a line feed stays in the buffer.
    if (got == 0) at_end_ = true;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace orvel::auth
