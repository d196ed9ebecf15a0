#include "platform/process/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace platform::process {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  int old = std::exchange(fd_, fd < 0 ? -1 : fd);
  // Not retried on EINTR: on Linux the descriptor is closed whatever close
  // returns, and a retry could close a descriptor another thread just opened.
  if (old >= 0) ::close(old);
}

}  // namespace platform::process
