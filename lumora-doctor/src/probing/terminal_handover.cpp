#include "lumora-doctor/src/probing/terminal_handover.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace lumora_doctor::probing {
namespace {

// tcsetpgrp with SIGTTOU blocked in this thread, so that a background
// caller is not stopped for it.
bool SetForeground(int fd, pid_t group) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  bool done = tcsetpgrp(fd, group) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return done;
}

}  // namespace

TerminalHandover::TerminalHandover(pid_t group) {
  if (group <= 0) return;
  int fd = STDIN_FILENO;
  bool opened = false;
  if (isatty(fd) != 1) {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // no controlling terminal
    opened = true;
  }
  pid_t ours = getpgrp();
  if (tcgetpgrp(fd) != ours || !SetForeground(fd, group)) {
    if (opened) close(fd);
    return;
  }
  fd_ = fd;
  close_fd_ = opened;
  doctor_group_ = ours;
  // A member that read the terminal before it was handed over was stopped.
  (void)killpg(group, SIGCONT);
}

TerminalHandover::~TerminalHandover() {
  if (fd_ < 0) return;
  (void)SetForeground(fd_, doctor_group_);
  if (close_fd_) close(fd_);
}

}  // namespace lumora_doctor::probing
