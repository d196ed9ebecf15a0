// -----------------------------------------------------------------------------
// File: signals.h
// -----------------------------------------------------------------------------
//
// Process-wide signal set-up that every program calls first thing in main.
//
// Example:
//
//   int main(int argc, char** argv) {
//     platform::process::IgnoreSigpipe();
//     ...
//   }
//
// Children started through this module get SIGPIPE back at its default and an
// empty signal mask, so `yes | head -1` behaves in them as in a shell.

#ifndef PLATFORM_PROCESS_SIGNALS_H_
#define PLATFORM_PROCESS_SIGNALS_H_

namespace platform::process {

// Sets SIGPIPE to "ignore" for the whole process, so that writing to a pipe or
// socket whose reader has gone fails with EPIPE instead of ending the program
// (a child that exits early, a host that closed our standard output). Call it
// before any thread is started; calling it again is harmless.
void IgnoreSigpipe();

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_SIGNALS_H_
