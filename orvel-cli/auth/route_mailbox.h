// -----------------------------------------------------------------------------
// File: route_mailbox.h
// -----------------------------------------------------------------------------
//
// Where the routes of a sign-in (the loopback redirect and the device poll)
// leave their outcome for the waiting command: one slot per route, filled by
// a non-blocking Offer (a second outcome of the same route is dropped), so no
// route ever blocks on a result nobody reads. The waiter takes the first
// outcome of any route; a pipe becomes readable whenever an outcome arrives
// or the sign-in's context ends, so a blocking terminal read can wait on it
// too (poll(2) on both).
//
// Example:
//
//   RouteMailbox box(ctx);
//   server.Start(state, [&](CallbackResult r) { box.Offer(Route::kLoopback, r); });
//   CallbackResult first;
//   switch (box.WaitUntil(deadline, &first)) { ... }
//
// Thread-safe: Offer may be called from any thread; one thread waits.

#ifndef ORVEL_CLI_AUTH_ROUTE_MAILBOX_H_
#define ORVEL_CLI_AUTH_ROUTE_MAILBOX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "orvel-cli/auth/callback_server.h"
#include "platform/cancel/context.h"
#include "platform/process/pipe.h"

namespace orvel::auth {

enum class Route { kLoopback, kDevice };

class RouteMailbox {
 public:
  enum class Outcome { kResult, kTimeout, kCanceled };

  // Watches `ctx`: its end wakes every waiter.
  explicit RouteMailbox(const platform::cancel::Context& ctx);
  RouteMailbox(const RouteMailbox&) = delete;
  RouteMailbox& operator=(const RouteMailbox&) = delete;

  // Leaves `result` in the slot of `route` unless that slot is full.
  void Offer(Route route, CallbackResult result);

  // The outcome of either route when one is there, else nullopt.
  std::optional<CallbackResult> Take();

  // Waits for an outcome (stored in *out), `deadline`, or the end of the
  // context, whichever comes first. Once the context has ended the answer is
  // always kCanceled, even when an outcome is waiting too.
  Outcome WaitUntil(std::chrono::steady_clock::time_point deadline, CallbackResult* out);

  // Readable once an outcome has arrived or the context has ended.
  int wake_fd() const { return wake_.read.get(); }

 private:
  void Wake();

  platform::cancel::Context ctx_;
  platform::process::Pipe wake_;
  std::mutex mu_;  // guards the two slots and canceled_
  std::condition_variable cv_;
  std::optional<CallbackResult> loopback_;
  std::optional<CallbackResult> device_;
  bool canceled_ = false;
  platform::cancel::Registration on_done_;  // last: removed first, before the rest goes
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_ROUTE_MAILBOX_H_
