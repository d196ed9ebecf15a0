// -----------------------------------------------------------------------------
// File: read_order.h
// -----------------------------------------------------------------------------
//
// The order in which the reads of one step take a session's output. The
// calls of a step run at once, but the model gets their answers in call
// order: reads of one session must take their output in that order too, or
// the model gets the chunks shuffled. The producer notes the step's reads in
// call order before any call runs (a before-tool hook); each read then waits
// until every earlier read of the same session in the step has had its turn.
// Reads of other sessions, and calls that are no reads, never wait.
//
// Example:
//
//   // before the calls run, in call order:
//   order->Expect("call_1", "6f1c...");
//   order->Expect("call_2", "6f1c...");
//   // in call "call_2", on its own task:
//   ReadOrder::Turn turn = order->Claim("call_2");
//   turn.Await(ctx);   // returns once call_1's turn has ended
//   ... take output ...
//   // the turn ends when `turn` goes
//
// A call noted here must claim its turn, or reads after it wait until their
// context ends: every call of the tool claims one (the tool's handler), so
// only a call that never reaches the tool at all (a tool interceptor that
// answers it in its place) could hold others up.
// Thread-safe: Expect runs on the producer, the turns on the calls' tasks.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_READ_ORDER_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_READ_ORDER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel/context.h"

namespace kelvar::middleware::shell_tool {

class ReadOrder : public std::enable_shared_from_this<ReadOrder> {
 public:
  // The order of the reads of step `step`.
  explicit ReadOrder(int64_t step) : step_(step) {}

  int64_t step() const { return step_; }

  // Notes that call `call_id`, the next of the step in call order, reads
  // session `session_id` (trimmed, as the lookup sees it).
  void Expect(std::string call_id, std::string session_id);

  // One call's place in the order; it ends when the Turn goes (or is moved
  // from), whether the call read or failed before it could.
  class Turn {
   public:
    // No place: Await returns at once.
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

    // Waits until the turns of the earlier reads of the same session have
    // ended, or until `ctx` ends; true when the turn came.
    bool Await(const platform::cancel::Context& ctx) const;

   private:
    friend class ReadOrder;
    Turn(std::shared_ptr<ReadOrder> order, size_t index) : order_(std::move(order)), index_(index) {}
    void End();

    std::shared_ptr<ReadOrder> order_;
    size_t index_ = 0;
  };

  // The turn of call `call_id`: of the first read noted for that id and not
  // claimed yet (two calls may share an id), or no place when there is
  // none. Must be called on a ReadOrder owned by a shared_ptr.
  Turn Claim(std::string_view call_id);

 private:
  struct Entry {
    std::string call_id;
    std::string session_id;
    bool claimed = false;
    bool ended = false;
  };

  // Whether every earlier read of entry `index`'s session has ended; mu_ held.
  bool EarlierEnded(size_t index) const;

  const int64_t step_;
  mutable std::mutex mu_;
  mutable std::condition_variable ended_cv_;
  std::vector<Entry> entries_;  // guarded by mu_; in call order
};

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_READ_ORDER_H_
