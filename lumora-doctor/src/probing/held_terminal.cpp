#include "lumora-doctor/src/probing/held_terminal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace lumora_doctor::probing {
namespace {

// Blocks SIGTTOU in the calling thread while it lives: a background group
// may then change the terminal instead of being stopped for it.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before_);
  }
  ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

std::optional<HeldTerminal> HeldTerminal::Take() {
  int fd = STDIN_FILENO;
  platform::process::UniqueFd opened;
  if (isatty(fd) != 1) {
    opened.reset(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!opened) return std::nullopt;  // no controlling terminal
    fd = opened.get();
  }
  termios modes{};
  const pid_t ours = getpgrp();
  if (tcgetpgrp(fd) != ours || tcgetattr(fd, &modes) != 0) return std::nullopt;
  return HeldTerminal(fd, std::move(opened), ours, modes);
}

bool HeldTerminal::Restore() const {
  TtouBlocked blocked;
  const bool foreground = tcsetpgrp(fd_, group_) == 0;
  return tcsetattr(fd_, TCSANOW, &modes_) == 0 && foreground;
}

bool SetForegroundGroup(int fd, pid_t group) {
  TtouBlocked blocked;
  return tcsetpgrp(fd, group) == 0;
}

}  // namespace lumora_doctor::probing
