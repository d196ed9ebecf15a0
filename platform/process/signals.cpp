/*
 * Sets up process-wide signal handling: SIGPIPE is ignored, and the termination signals are
 * blocked so that a thread can take them with sigwait and then end the process by the same signal.
 * Block, unblock and wait each rebuild the set from the current dispositions, so a signal ignored
 * at start stays out of all three.
 */
#include "platform/process/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace platform::process {

void IgnoreSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

namespace {

// Those of SIGTERM, SIGHUP and SIGINT that are not ignored.
sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    // A failed query keeps the signal in the set.
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int WaitTerminationSignal() {
  const sigset_t set = TerminationSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) return sig;
    pause();  // an empty set: nothing can come
  }
}

void DieBy(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Resetting to the default action and unblocking first matters: a handler or a blocked mask
  // would keep raise from ending the process.
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // For example, SIGTERM (15) gives exit status 143.
  _exit(128 + sig);
}

}  // namespace platform::process
