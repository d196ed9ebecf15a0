#include "orvel-cli/commands/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::commands {

void FillMissingStandardDescriptors() {
  struct StandIn {
    int fd;
    const char* path;
    int flags;
  };
  const StandIn stand_ins[] = {
      {STDIN_FILENO, "/dev/null", O_RDONLY},
      {STDOUT_FILENO, "/dev/full", O_WRONLY},
      {STDERR_FILENO, "/dev/null", O_WRONLY},
  };
  for (const StandIn& s : stand_ins) {
    if (::fcntl(s.fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the lower ones are open by now.
    int fd = ::open(s.path, s.flags | O_NOCTTY);
    if (fd >= 0 && fd != s.fd) {
      ::dup2(fd, s.fd);
      ::close(fd);
    }
  }
}

}  // namespace orvel::commands
