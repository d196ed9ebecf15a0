// -----------------------------------------------------------------------------
// File: context.h
// -----------------------------------------------------------------------------
//
// Cancellation that crosses threads: a `Context` ends when its cancel function
// is called, when its deadline passes, or when its parent ends, whichever comes
// first. Ending wakes every thread waiting on it and runs the callbacks that
// were registered with OnDone (this is how transfers are aborted and child
// processes stopped).
//
// Example:
//
//   auto [ctx, cancel] = WithTimeout(Background(), std::chrono::seconds(5));
//   auto reg = ctx.OnDone([&] { child.Kill(); });
//   if (ctx.WaitFor(std::chrono::seconds(1))) return *ctx.Err();
//
// `Context` and `CancelFunc` are cheap, copyable handles; every operation is
// thread-safe. The error texts are exactly "context canceled" (code
// kCanceled) and "context deadline exceeded" (code kDeadlineExceeded).
//
// Threads and ownership:
//   * OnDone callbacks run on the thread that ended the context: the caller of
//     the CancelFunc, the thread that ended an ancestor, or, for deadlines, the
//     process's one timer thread. They run one at a time, in the order they
//     were registered.
//   * Deadlines are kept by a single timer thread for the whole process,
//     started the first time a deadline is set and never stopped (it only
//     sleeps on a condition variable; there is nothing to flush at exit).
//   * A child holds its parent alive; a parent holds only a weak link to each
//     child. A child removes its link from the parent as soon as it ends or is
//     destroyed, so a long-lived parent with many short-lived children does not
//     grow.

#ifndef PLATFORM_CANCEL_CONTEXT_H_
#define PLATFORM_CANCEL_CONTEXT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/result.h"

namespace platform::cancel {

using Clock = std::chrono::steady_clock;

class Context;
class CancelFunc;

namespace internal {
struct State;
// The number of callbacks (OnDone and live children) registered on `ctx` and
// not yet run; for tests that check that finished children leave no trace.
size_t RegisteredCallbacks(const Context& ctx);
}  // namespace internal

// Removes its callback from the context when destroyed (or Reset); after that
// the callback is guaranteed not to be running and never to run. When the
// callback is running on another thread at that moment, Reset waits for it to
// return; called from inside the callback itself it cannot wait and returns at
// once.
class Registration {
 public:
  Registration() = default;
  Registration(Registration&&) noexcept;
  Registration& operator=(Registration&&) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();
  void Reset();

 private:
  friend class Context;
  friend struct internal::State;
  std::shared_ptr<internal::State> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // A context that never ends (like Background()).
  Context();

  // True once the context has ended.
  bool Done() const;

  // Why the context ended, or nullopt while it has not.
  std::optional<Error> Err() const;

  // The earliest deadline of this context and its parents, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context ends.
  void Wait() const;

  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;

  // Sleeps for `duration` unless the context ends first; returns the
  // context's error in that case.
  Status Sleep(Clock::duration duration) const;

  // Runs `fn` once when the context ends. When it has already ended, `fn` runs
  // at once on the calling thread. `fn` must not block for long, must not
  // throw (an exception is swallowed) and must not call back into this
  // registration. The background context never ends: `fn` is dropped.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

 private:
  friend class CancelFunc;
  friend struct internal::State;
  friend size_t internal::RegisteredCallbacks(const Context& ctx);
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  explicit Context(std::shared_ptr<internal::State> state) : state_(std::move(state)) {}
  std::shared_ptr<internal::State> state_;  // null for the background context
};

// Ends its context with "context canceled". Calling it again does nothing.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  explicit CancelFunc(std::shared_ptr<internal::State> state) : state_(std::move(state)) {}
  std::shared_ptr<internal::State> state_;
};

// Owns a cancel function and calls it when the owner goes out of scope, so a
// child context never outlives the block that made it, whatever path leaves
// the block. Moving hands the duty on; calling it early is allowed.
//
//   auto [ctx, cancel] = WithTimeout(parent, limit);
//   CancelScope scope(cancel);
class CancelScope {
 public:
  explicit CancelScope(CancelFunc cancel) : cancel_(std::move(cancel)) {}
  CancelScope(CancelScope&& other) noexcept : cancel_(std::exchange(other.cancel_, CancelFunc())) {}
  CancelScope& operator=(CancelScope&&) = delete;
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;
  ~CancelScope() { cancel_(); }

 private:
  CancelFunc cancel_;
};

// The context that never ends.
Context Background();

// A child of `parent` that also ends when the returned CancelFunc is called.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);

// A child of `parent` that also ends at `deadline` ("context deadline exceeded").
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

}  // namespace platform::cancel

#endif  // PLATFORM_CANCEL_CONTEXT_H_
