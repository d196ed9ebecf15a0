// -----------------------------------------------------------------------------
// File: signals.h
// -----------------------------------------------------------------------------
//
// Process-wide signal set-up that every program calls first thing in main,
// and the safe way to act on the signals that ask a program to end (SIGTERM,
// SIGHUP, SIGINT): no handler, but a thread that waits for them.
//
// Example:
//
//   int main(int argc, char** argv) {
//     platform::process::IgnoreSigpipe();
//     platform::process::BlockTerminationSignals();   // before any thread
//     std::thread([] {
//       int sig = platform::process::WaitTerminationSignal();
//       ... end what must end with us ...
//       platform::process::DieBy(sig);
//     }).detach();
//     ...
//   }
//
// Children started through this module get SIGPIPE back at its default and an
// empty signal mask, so `yes | head -1` behaves in them as in a shell, and a
// child of a program that blocked the termination signals gets them as usual.

#ifndef PLATFORM_PROCESS_SIGNALS_H_
#define PLATFORM_PROCESS_SIGNALS_H_

namespace platform::process {

// Sets SIGPIPE to "ignore" for the whole process, so that writing to a pipe or
// socket whose reader has gone fails with EPIPE instead of ending the program
// (a child that exits early, a host that closed our standard output). Call it
// before any thread is started; calling it again is harmless.
void IgnoreSigpipe();

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread and so in every
// thread it starts from now on: call it before any thread is started. They
// then wait, pending, for WaitTerminationSignal. One that we were started
// with ignored (a background job's SIGINT, nohup's SIGHUP) stays ignored and
// is left out here and below: it asks nothing of us.
void BlockTerminationSignals();

// Undoes BlockTerminationSignals in the calling thread: for a program that
// could not start the thread that waits for them.
void UnblockTerminationSignals();

// Waits until one of SIGTERM, SIGHUP or SIGINT arrives (blocked as above) and
// gives its number. Never returns when all three are ignored.
int WaitTerminationSignal();

// Ends the program by `sig` at its default disposition, so that whoever
// waits for it sees it ended by that signal; should that not end it, exits
// with 128 + `sig`. Async-signal-safe.
[[noreturn]] void DieBy(int sig);

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_SIGNALS_H_
