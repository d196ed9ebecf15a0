// -----------------------------------------------------------------------------
// File: start_early.h
// -----------------------------------------------------------------------------
//
// Starts a check that does not depend on the others on a thread of its own,
// so that network requests and child programs wait together instead of one
// after the other. The caller collects the results in report order.
//
// Example:
//
//   std::future<CheckResult> registry = StartEarly([&] { return CheckRegistry(url, limit); });
//   ...  // other checks on this thread
//   results.push_back(registry.get());
//
// The task must not throw. The future's destructor joins the thread, so a
// task may refer to locals of the scope that holds its future.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_START_EARLY_H_
#define LUMORA_DOCTOR_SRC_CHECKS_START_EARLY_H_

#include <future>
#include <system_error>

namespace lumora_doctor::checks {

// Runs `task` on a thread of its own; when no thread can be started it runs
// when its result is first asked for.
template <typename Task>
auto StartEarly(Task task) -> std::future<decltype(task())> {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, task);
  }
}

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_START_EARLY_H_
