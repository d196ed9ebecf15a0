#include "kelvar/task_pool.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvar {

TaskPool::TaskPool(std::chrono::nanoseconds idle_time) : idle_time_(idle_time) {}

TaskPool& TaskPool::Shared() {
  // Leaked on purpose: detached workers may still wait on it while static
  // objects are destroyed at exit.
  static TaskPool* pool = new TaskPool(std::chrono::seconds(10));
  return *pool;
}

platform::Status TaskPool::Start(std::function<void()> task, std::string_view what) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    // Each task in `ready_` has an idle worker that will take it.
    if (idle_ > ready_.size()) {
      ready_.push_back(std::move(task));
      // Woken after the lock is released, the worker does not wake into a
      // held lock only to sleep on it again. The pool outlives the call:
      // it has a worker.
      lock.unlock();
      handed_off_.notify_one();
      return platform::OkStatus();
    }
    ++workers_;
  }
  try {
    std::thread([this, task = std::move(task)]() mutable { Work(std::move(task)); }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> lock(mu_);
    --workers_;
    return platform::Error(std::string(what) + ": " + e.what());
  }
  return platform::OkStatus();
}

void TaskPool::Work(std::function<void()> task) {
  for (;;) {
    try {
      task();
    } catch (...) {
      // Tasks report their own failures; nothing may leave the thread.
    }
    task = nullptr;  // release what the task holds before waiting
    std::unique_lock<std::mutex> lock(mu_);
    ++idle_;
    bool handed = handed_off_.wait_for(lock, idle_time_, [this] { return !ready_.empty(); });
    --idle_;
    if (!handed) {
      --workers_;
      return;
    }
    task = std::move(ready_.front());
    ready_.pop_front();
  }
}

size_t TaskPool::Workers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return workers_;
}

}  // namespace kelvar
