// -----------------------------------------------------------------------------
// File: signal_watch.h
// -----------------------------------------------------------------------------
//
// Turns the first interrupt (Ctrl-C) or SIGTERM into the cancellation of a
// context, so that network requests and the sign-in wait end early with a
// cancellation error instead of the process dying mid-write. While the watch
// exists, these signals never end the process: a command that ignores its
// context runs to its end.
//
// Example:
//
//   SignalWatch watch;                  // first thing, before any thread starts
//   root->SetContext(watch.context());
//
// Create it on the main thread before any other thread: it blocks the two
// signals for the threads that are started afterwards. Its own thread reads
// them from a signalfd; the destructor stops and joins it.

#ifndef ORVEL_CLI_COMMANDS_SIGNAL_WATCH_H_
#define ORVEL_CLI_COMMANDS_SIGNAL_WATCH_H_

#include <atomic>
#include <thread>

#include "platform/cancel/context.h"
#include "platform/process/unique_fd.h"

namespace orvel::commands {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Ends with "context canceled" at the first interrupt or SIGTERM.
  const platform::cancel::Context& context() const { return context_; }
  // The first of the two signals that arrived (SIGINT or SIGTERM), or 0.
  // Set before context() ends, so whoever sees it end can ask why.
  int signal() const { return signal_.load(); }

 private:
  platform::cancel::Context context_;
  platform::cancel::CancelFunc cancel_;
  std::atomic<int> signal_{0};
  platform::process::UniqueFd signal_fd_;
  platform::process::UniqueFd stop_fd_;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_SIGNAL_WATCH_H_
