#include "lumora-doctor/src/probing/terminal_handover.h"

#include <signal.h>

namespace lumora_doctor::probing {

TerminalHandover::TerminalHandover(pid_t group) {
  if (group <= 0) return;
  std::optional<HeldTerminal> terminal = HeldTerminal::Take();
  if (!terminal) return;
  if (!SetForegroundGroup(terminal->fd(), group)) return;
  terminal_ = std::move(terminal);
  // A member that read the terminal before it was handed over was stopped.
  (void)killpg(group, SIGCONT);
}

TerminalHandover::~TerminalHandover() { TakeBack(); }

void TerminalHandover::TakeBack() {
  if (!terminal_) return;
  (void)terminal_->Restore();
  terminal_.reset();
}

}  // namespace lumora_doctor::probing
