// -----------------------------------------------------------------------------
// File: run_latch.h
// -----------------------------------------------------------------------------
//
// A one-shot signal that an agent run is over. A turn hands its run a latch
// to release when the producer has finished (run-end hooks and transcript
// writes included); the session's next turn waits on it before starting its
// own run, so runs of one session never overlap even when a turn ended (and
// answered turnComplete) while its run was still winding down.
//
// Example:
//
//   auto latch = std::make_shared<RunLatch>();
//   agent.Run(ctx, input, {kelvar::WithRunDone([latch] { latch->Release(); })});
//   ...
//   if (!latch->Wait(next_turn_ctx)) ... // the next turn was interrupted first
//
// Threads: thread-safe; Release is called from the run's producer, Wait from
// the next turn's task. `mu_` guards `released_`.

#ifndef KELVAR_SERVER_RUN_LATCH_H_
#define KELVAR_SERVER_RUN_LATCH_H_

#include <condition_variable>
#include <mutex>

#include "platform/cancel/context.h"

namespace kelvar_server {

class RunLatch {
 public:
  // Marks the run over and wakes every waiter; later calls change nothing.
  void Release();

  // Blocks until Release or the end of `ctx`; true when released (also when
  // both have happened).
  bool Wait(const platform::cancel::Context& ctx) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool released_ = false;  // guarded by mu_
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_RUN_LATCH_H_
