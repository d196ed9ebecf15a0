// -----------------------------------------------------------------------------
// File: held_terminal.h
// -----------------------------------------------------------------------------
//
// The terminal the doctor holds, with its modes (echo, line editing, ...) as
// they were when it was taken: a shell saves them before it runs a job in
// the foreground and puts them back when the job dies, since a program that
// turned echo off (a password prompt) and was then killed never turns it on
// again. The doctor does the same with what it lends to a command
// (terminal_handover.h) and on its own interrupted exit, when it also gives
// the terminal back to its own group: a command it lent it to is gone, and
// whoever started the doctor must be able to read it again.
//
// The doctor holds a terminal when its process group is the foreground
// group of the terminal on its standard input (else of /dev/tty). Off a
// terminal, or as a background job, there is nothing to hold.
//
// Example:
//
//   std::optional<HeldTerminal> terminal = HeldTerminal::Take();
//   ... a command turns echo off and dies ...
//   if (terminal) terminal->Restore();
//
// Restore may be called from any thread, also while another process group
// has the terminal: SIGTTOU is blocked in the calling thread for the call.

#ifndef LUMORA_DOCTOR_SRC_PROBING_HELD_TERMINAL_H_
#define LUMORA_DOCTOR_SRC_PROBING_HELD_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <optional>

#include "platform/process/unique_fd.h"

namespace lumora_doctor::probing {

class HeldTerminal {
 public:
  // The terminal and its modes now, when the doctor holds one.
  static std::optional<HeldTerminal> Take();

  HeldTerminal(HeldTerminal&&) noexcept = default;
  HeldTerminal& operator=(HeldTerminal&&) noexcept = default;

  // The terminal's descriptor; valid while this lives.
  int fd() const { return fd_; }

  // Makes the doctor's group the foreground group again and puts the modes
  // saved by Take back at once; false when the terminal refused either (it
  // is gone, for one).
  bool Restore() const;

 private:
  HeldTerminal(int fd, platform::process::UniqueFd opened, pid_t group, const termios& modes)
      : fd_(fd), opened_(std::move(opened)), group_(group), modes_(modes) {}

  int fd_;
  platform::process::UniqueFd opened_;  // /dev/tty when opened here; standard input is not owned
  pid_t group_;                         // the doctor's, the foreground group when taken
  termios modes_;
};

// tcsetpgrp with SIGTTOU blocked in the calling thread, so that a caller in
// a background group is not stopped for it; false when it failed.
bool SetForegroundGroup(int fd, pid_t group);

}  // namespace lumora_doctor::probing

#endif  // LUMORA_DOCTOR_SRC_PROBING_HELD_TERMINAL_H_
