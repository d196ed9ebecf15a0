// -----------------------------------------------------------------------------
// File: terminal_handover.h
// -----------------------------------------------------------------------------
//
// Lends the terminal to a command that may ask the person something, the
// way a shell runs a job in the foreground: while the handover lives, the
// command's process group is the terminal's foreground group, so the
// command (and what it starts) may read the keyboard and Ctrl-C reaches it;
// afterwards the doctor's own group takes the terminal back with the modes
// it had when lent (held_terminal.h: a command that turned echo off and was
// killed leaves the person's typing visible again), and whatever of the
// command still runs is stopped by the terminal the moment it tries to read
// (it can no longer steal an answer meant for the doctor).
//
// Only a doctor that holds its terminal lends it: one whose group is the
// foreground group of the terminal on its standard input (else of
// /dev/tty). Off a terminal, or as a background job, nothing happens and
// the command reads what it inherited.
//
// Example:
//
//   auto child = Child::Spawn(options);         // in a process group of its own
//   TerminalHandover handover(child->pid());
//   ... wait for it ...
//   // handover's end: the terminal is the doctor's again
//
// Taking the terminal back from a background group raises SIGTTOU unless
// it is blocked; it is blocked in the calling thread for that call.

#ifndef LUMORA_DOCTOR_SRC_PROBING_TERMINAL_HANDOVER_H_
#define LUMORA_DOCTOR_SRC_PROBING_TERMINAL_HANDOVER_H_

#include <sys/types.h>

#include <optional>

#include "lumora-doctor/src/probing/held_terminal.h"

namespace lumora_doctor::probing {

class TerminalHandover {
 public:
  // Makes `group` the terminal's foreground group when the doctor holds the
  // terminal, and wakes the group in case a member already tried to read
  // and was stopped for it.
  explicit TerminalHandover(pid_t group);
  ~TerminalHandover();
  TerminalHandover(const TerminalHandover&) = delete;
  TerminalHandover& operator=(const TerminalHandover&) = delete;

  // True while the terminal is lent.
  bool active() const { return terminal_.has_value(); }

  // Takes the terminal back now, as the destructor would (once; later calls
  // and the destructor then do nothing).
  void TakeBack();

 private:
  std::optional<HeldTerminal> terminal_;  // while lent; knows who gets it back
};

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_TERMINAL_HANDOVER_H_
