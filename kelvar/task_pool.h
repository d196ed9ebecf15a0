// -----------------------------------------------------------------------------
// File: task_pool.h
// -----------------------------------------------------------------------------
//
// Starts tasks on threads that are kept for reuse. A task starts at once: on
// an idle thread of the pool, else on a new thread; there is no limit on
// the number of tasks running together and no queue in which a task waits.
// A thread idle for longer than the pool's idle time ends. Runs and their
// tool calls start threads all the time; reusing them keeps a thread start
// (tens to hundreds of microseconds) off every run and tool call.
//
// Example:
//
//   platform::Status st = TaskPool::Shared().Start([job] { job->Run(); });
//   if (!st.ok()) ...  // no thread could be started
//
// Threads and ownership: every operation is thread-safe; `mu_` guards the
// hand-off list and the idle count. Worker threads are detached: a task owns
// what it touches, and idle workers wait on the pool, which is never
// destroyed while one may still use it (the shared pool lives until the
// process exits). A task must not throw: an escaping exception is dropped.
// Tasks cannot tell which thread runs them and must not rely on
// thread-local state of an earlier task.

#ifndef KELVAR_TASK_POOL_H_
#define KELVAR_TASK_POOL_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/result.h"

namespace kelvar {

class TaskPool {
 public:
  // A pool whose threads end after `idle_time` without a task. Only a pool
  // without workers (Workers() == 0) may be destroyed.
  explicit TaskPool(std::chrono::nanoseconds idle_time);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The process-wide pool (idle time 10 s); never destroyed.
  static TaskPool& Shared();

  // Runs `task` on a thread of its own. Fails with "<what>: <reason>" when
  // no thread can be started; `task` is then dropped without running.
  platform::Status Start(std::function<void()> task, std::string_view what = "start task");

  // Threads alive (running a task or idle).
  size_t Workers() const;

 private:
  // Its test counts the idle threads, to check that they are reused.
  friend class TaskPoolPeer;

  void Work(std::function<void()> task);

  const std::chrono::nanoseconds idle_time_;
  mutable std::mutex mu_;
  std::condition_variable handed_off_;       // idle workers wait here
  std::deque<std::function<void()>> ready_;  // guarded by mu_; never longer than idle_
  size_t idle_ = 0;                          // guarded by mu_
  size_t workers_ = 0;                       // guarded by mu_
};

}  // namespace kelvar

#endif  // KELVAR_TASK_POOL_H_
