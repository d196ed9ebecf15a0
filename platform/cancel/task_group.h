// -----------------------------------------------------------------------------
// File: task_group.h
// -----------------------------------------------------------------------------
//
// Runs tasks on their own threads under one context that ends at the first
// failing task (and when Wait returns); Wait gives that task's error.
//
// Example:
//
//   TaskGroup group(ctx);
//   for (auto& call : calls) group.Start([&] { return Execute(group.context(), call); });
//   Status first_error = group.Wait();
//
// A task that throws is turned into an error ("panic: <what>"); no exception
// leaves a task's thread. The destructor waits for every task.
//
// Threads: each task runs on its own std::thread, joined by Wait (or the
// destructor). The first failing task cancels the group's context on its own
// thread, so OnDone callbacks of that context run there.

#ifndef PLATFORM_CANCEL_TASK_GROUP_H_
#define PLATFORM_CANCEL_TASK_GROUP_H_

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/result.h"

namespace platform::cancel {

class TaskGroup {
 public:
  explicit TaskGroup(const Context& parent);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // The group's context: ends when a task fails, when Wait returns, or when
  // the parent ends.
  const Context& context() const { return context_; }

  // Starts `task` on a new thread. A thread that cannot be started counts as
  // a failed task ("task group: start thread: ..."). Tasks may call Start.
  void Start(std::function<Status()> task);

  // Waits for every task, ends the group's context, and returns the first
  // error any task returned (ok when none failed). Safe to call again.
  Status Wait();

 private:
  static Status RunTask(const std::function<Status()>& task);
  // Records a task's outcome and cancels on the first failure.
  void Finish(const Status& status);

  Context context_;
  CancelFunc cancel_;
  std::mutex mu_;  // guards everything below
  std::optional<Error> first_error_;
  std::vector<std::thread> threads_;
};

}  // namespace platform::cancel

#endif  // PLATFORM_CANCEL_TASK_GROUP_H_
