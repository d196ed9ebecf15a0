#include "lumora-doctor/src/probing/terminal_handover.h"

#include <signal.h>
#include <unistd.h>

namespace lumora_doctor::probing {

TerminalHandover::TerminalHandover(pid_t group) {
  if (group <= 0) return;
  std::optional<HeldTerminal> terminal = HeldTerminal::Take();
  if (!terminal) return;
  pid_t ours = getpgrp();
  if (!SetForegroundGroup(terminal->fd(), group)) return;
  terminal_ = std::move(terminal);
  doctor_group_ = ours;
  // A member that read the terminal before it was handed over was stopped.
  (void)killpg(group, SIGCONT);
}

TerminalHandover::~TerminalHandover() { TakeBack(); }

void TerminalHandover::TakeBack() {
  if (!terminal_) return;
  (void)SetForegroundGroup(terminal_->fd(), doctor_group_);
  (void)terminal_->RestoreModes();
  terminal_.reset();
}

}  // namespace lumora_doctor::probing
