#include "lumora-doctor/src/interrupt_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "lumora-doctor/src/probing/signal_name.h"

namespace lumora_doctor {

struct InterruptWatch::Handling::Shared {
  std::mutex mu;                     // held while the handler runs
  std::function<void(int)> handler;  // guarded by mu
};

namespace {

sigset_t Watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Ctrl-\ would end the doctor on the spot, leaving its children running.
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void InterruptWatch::Watch(const std::shared_ptr<Handling::Shared>& shared) {
  sigset_t set = Watched();
  for (;;) {
    int signo = 0;
    if (sigwait(&set, &signo) != 0) continue;
    // Held until the exit: whoever withdraws the handler now waits for it.
    shared->mu.lock();
    if (shared->handler) shared->handler(signo);
    _exit(128 + signo);  // nothing of this process is to be unwound
  }
}

InterruptWatch::InterruptWatch() : shared_(std::make_shared<Handling::Shared>()) {
  sigset_t blocked = Watched();
  sigaddset(&blocked, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  try {
    std::thread([shared = shared_] { Watch(shared); }).detach();
  } catch (const std::system_error&) {
    // No thread to watch: the signals end the process as they always did.
    sigset_t watched = Watched();
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
  }
}

InterruptWatch::Handling InterruptWatch::Handle(std::function<void(int signo)> handler) {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->handler = std::move(handler);
  return Handling(shared_);
}

InterruptWatch::Handling::Handling(Handling&& other) noexcept : shared_(std::move(other.shared_)) {}

InterruptWatch::Handling::~Handling() {
  if (shared_ == nullptr) return;
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->handler = nullptr;
}

std::string InterruptNote(int signo) {
  if (signo == SIGINT) return "interrupted by Ctrl-C";
  return "interrupted by " + probing::SignalText(signo);
}

}  // namespace lumora_doctor
