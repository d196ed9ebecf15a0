// -----------------------------------------------------------------------------
// File: result_refit.h
// -----------------------------------------------------------------------------
//
// How a tool whose answer hands something out once (output drained from a
// buffer) keeps a middleware that cuts tool results (the context manager)
// from losing it. During its call the tool offers a refit of its answer: a
// function that makes the answer at most so many bytes long and gives back
// what the shorter answer leaves out, so that a later call hands it out
// again. When that answer is over a limit (the step's budget or the
// per-result limit), the cutter calls the refit with the room that is left
// instead of cutting the answer to a preview, so the model sees whole what
// the answer keeps. From then on it refits every later offered answer of the
// step too, over a limit or not: what the refit gave back was handed out
// before what those answers took, so the model must get it first. Results
// without an offer are cut as before. The board sits in the tool layer so
// that the tool and the cutter, two middlewares, need not know each other.
//
// Example:
//
//   // at step start, on the producer (a tool configurer):
//   std::shared_ptr<RefitBoard> board = RefitBoard::Of(sc.run_context->local.get());
//   // in the tool, during call `id` of step `step`:
//   board->Offer(step, id, answer, [=](size_t max_bytes) { return Shorter(max_bytes); });
//   // in the after-tool hook, in call order:
//   if (auto refit = board->Take(step, id, result.result)) result.result = (*refit)(room);
//
// The board lives in the run store (one per run) under kRefitBoardKey and
// holds the offers of one step: an offer of a later step drops those of
// earlier ones, and Take removes the offer it gives.
// Thread-safe: the tools of a step offer from their own tasks at once.

#ifndef KELVAR_TOOL_RESULT_REFIT_H_
#define KELVAR_TOOL_RESULT_REFIT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/core/local_store.h"

namespace kelvar::tool {

// The run-store key of the board; its value is a std::shared_ptr<RefitBoard>.
inline constexpr std::string_view kRefitBoardKey = "_kelvar_tool_refit_board";

// Makes an answer at most `max_bytes` bytes long where it can (else as short
// as it can), giving back what it leaves out; returns the new answer. Called
// at most once.
using Refit = std::function<std::string(size_t max_bytes)>;

class RefitBoard {
 public:
  // The board of the run whose store is `store`, made and stored when there
  // is none; null for a null store. Making it is not atomic: call this where
  // no other task of the run can at the same time (a step-start hook).
  static std::shared_ptr<RefitBoard> Of(core::LocalStore* store);

  // The board of the run, or null when none was made.
  static std::shared_ptr<RefitBoard> Find(const core::LocalStore* store);

  // Offers `refit` for `answer`, the result text of call `call_id` in step
  // `step`. Offers of other steps are dropped.
  void Offer(int64_t step, std::string call_id, std::string answer, Refit refit);

  // Removes and returns the offer of call `call_id` in `step` made for
  // exactly `answer`, if any: a result that something changed after the call
  // is not the tool's to refit. Matching the text also tells apart two calls
  // that share an id.
  std::optional<Refit> Take(int64_t step, std::string_view call_id, std::string_view answer);

  // Whether Take has given an offer of `step`.
  bool Taken(int64_t step);

 private:
  struct Entry {
    std::string call_id;
    std::string answer;
    Refit refit;
  };

  std::mutex mu_;
  int64_t step_ = 0;            // guarded by mu_
  std::vector<Entry> entries_;  // guarded by mu_; offers of step_
  bool taken_ = false;          // guarded by mu_; whether Take gave one of them
};

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_RESULT_REFIT_H_
