#include "platform/process/reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process/pipe.h"

namespace platform::process {
namespace {

// Children without a pidfd are looked at this often.
constexpr int kSweepMillis = 100;

class Reaper {
 public:
  // Leaked on purpose: the detached thread may still run while static objects
  // are destroyed at exit.
  static Reaper& Get() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  void Adopt(pid_t pid, UniqueFd pidfd) {
    std::lock_guard<std::mutex> lock(mu_);
    children_.push_back({pid, std::move(pidfd)});
    if (running_) {
      Wake();
      return;
    }
    try {
      std::thread([this] { Loop(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // No thread now; the child stays listed and the next Adopt retries.
    }
  }

 private:
  struct Entry {
    pid_t pid;
    UniqueFd pidfd;
  };

  Reaper() {
    auto pipe = MakePipe();
    if (pipe.ok()) {
      (void)SetNonBlocking(pipe->read.get(), true);
      (void)SetNonBlocking(pipe->write.get(), true);
      wake_ = std::move(*pipe);
    }
  }

  void Wake() const {
    char byte = 1;
    if (wake_.write) (void)!::write(wake_.write.get(), &byte, 1);
  }

  // Reaps the children that have exited; fills `fds` with what to poll next.
  // False when no child is left (the thread then ends).
  bool SweepLocked(std::vector<struct pollfd>* fds, bool* needs_sweep) {
    fds->clear();
    *needs_sweep = false;
    for (size_t i = 0; i < children_.size();) {
      pid_t got;
      do {
        got = ::waitpid(children_[i].pid, nullptr, WNOHANG);
      } while (got < 0 && errno == EINTR);
      if (got != 0) {  // reaped, or not ours to reap any more (ECHILD)
        children_[i] = std::move(children_.back());
        children_.pop_back();
        continue;
      }
      if (children_[i].pidfd) {
        fds->push_back({children_[i].pidfd.get(), POLLIN, 0});
      } else {
        *needs_sweep = true;
      }
      ++i;
    }
    if (children_.empty()) return false;
    if (wake_.read) fds->push_back({wake_.read.get(), POLLIN, 0});
    if (!wake_.read) *needs_sweep = true;
    return true;
  }

  void Loop() {
    std::vector<struct pollfd> fds;
    for (;;) {
      bool needs_sweep = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!SweepLocked(&fds, &needs_sweep)) {
          running_ = false;
          return;
        }
      }
      // The descriptors stay open while we poll: entries are removed only by
      // this thread.
      ::poll(fds.data(), fds.size(), needs_sweep ? kSweepMillis : -1);
      char buf[64];
      if (wake_.read) {
        while (::read(wake_.read.get(), buf, sizeof buf) > 0) {
        }
      }
    }
  }

  std::mutex mu_;  // guards children_ and running_
  std::vector<Entry> children_;
  bool running_ = false;
  Pipe wake_;  // set once in the constructor
};

}  // namespace

void ReapInBackground(pid_t pid, UniqueFd pidfd) { Reaper::Get().Adopt(pid, std::move(pidfd)); }

}  // namespace platform::process
