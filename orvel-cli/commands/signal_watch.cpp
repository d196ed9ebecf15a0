/*
 * Turns SIGINT and SIGTERM into cancellation of the watch's context: a thread waits on a signalfd,
 * records the first signal's number and cancels on each signal read. An eventfd written by the
 * destructor ends that thread.
 */
#include "orvel-cli/commands/signal_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvel::commands {

SignalWatch::SignalWatch() {
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  context_ = ctx;
  cancel_ = cancel;

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocking comes first so the signals stay pending for the signalfd instead of taking their
  // default action. If blocking fails, no thread starts and signals keep their usual effect.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  signal_fd_ = platform::process::UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
  stop_fd_ = platform::process::UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!signal_fd_ || !stop_fd_) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // no watch: keep the default behaviour
    return;
  }
  thread_ = std::thread([sfd = signal_fd_.get(), efd = stop_fd_.get(), cancel = cancel_, first = &signal_] {
    while (true) {
      pollfd fds[2] = {{sfd, POLLIN, 0}, {efd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // A stop request is checked before any pending signal, so the destructor's write always ends
      // the loop.
      if (fds[1].revents != 0) return;
      signalfd_siginfo info;
      if (::read(sfd, &info, sizeof info) != sizeof info) continue;
      int none = 0;
      first->compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
      cancel();
    }
  });
}

SignalWatch::~SignalWatch() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stop_fd_.get(), &one, sizeof one);
    thread_.join();
  }
}

}  // namespace orvel::commands
