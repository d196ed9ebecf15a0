/*
 * Implements TaskGroup: Start runs each task on a new thread through RunTask, which turns
 * exceptions into errors, then passes the outcome to Finish, which records the first error under
 * mu_ and cancels the group's context once. Wait keeps joining threads until none are left, then
 * cancels and returns the recorded error.
 */
#include "platform/cancel/task_group.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace platform::cancel {

TaskGroup::TaskGroup(const Context& parent) {
  auto [ctx, cancel] = WithCancel(parent);
  context_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

TaskGroup::~TaskGroup() { (void)Wait(); }

void TaskGroup::Start(std::function<Status()> task) {
  // The lock is held while the thread is added so that Wait's swap of threads_ never misses it.
  std::unique_lock<std::mutex> lock(mu_);
  try {
    threads_.emplace_back([this, task = std::move(task)] { Finish(RunTask(task)); });
  } catch (const std::system_error& e) {
    // Finish takes mu_, which is not recursive, so the lock must be dropped before calling it.
    lock.unlock();
    Finish(Error(std::string("task group: start thread: ") + e.what()));
  }
}

Status TaskGroup::RunTask(const std::function<Status()>& task) {
  try {
    return task();
  } catch (const std::exception& e) {
    return Error(std::string("panic: ") + e.what());
  } catch (...) {
    return Error("panic: unknown exception");
  }
}

void TaskGroup::Finish(const Status& status) {
  bool first_failure = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!status.ok() && !first_error_) {
      first_error_ = status.error();
      first_failure = true;
    }
  }
  // Cancelling runs OnDone callbacks on this thread; calling it after mu_ is released keeps those
  // callbacks from running under the group's lock.
  if (first_failure) cancel_();
}

Status TaskGroup::Wait() {
  // Tasks may start further tasks, so join until no thread is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (threads_.empty()) break;
      // Threads are joined outside the lock, because running tasks take mu_ in Finish and Start;
      // joining while holding it would deadlock.
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }
  // Cancelling after all joins makes the context end when Wait returns; on a repeated call the
  // cancel does nothing.
  cancel_();
  std::lock_guard<std::mutex> lock(mu_);
  if (first_error_) return *first_error_;
  return OkStatus();
}

}  // namespace platform::cancel
