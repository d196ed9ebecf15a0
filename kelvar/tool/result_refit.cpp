/*
 * Keeps one board per run in the run's LocalStore, where tools offer refits of their answers for
 * one step and the result cutter takes them back in call order. Of creates the board on first use
 * and Find only reads it. Offer, Take and Taken share step_, entries_ and taken_ under mu_.
 */
#include "kelvar/tool/result_refit.h"

#include <algorithm>
#include <any>
#include <utility>

namespace kelvar::tool {

std::shared_ptr<RefitBoard> RefitBoard::Of(core::LocalStore* store) {
  if (store == nullptr) return nullptr;
  if (std::shared_ptr<RefitBoard> board = Find(store)) return board;
  auto board = std::make_shared<RefitBoard>();
  store->Set(kRefitBoardKey, board);
  return board;
}

std::shared_ptr<RefitBoard> RefitBoard::Find(const core::LocalStore* store) {
  if (store == nullptr) return nullptr;
  std::optional<std::any> value = store->Get(kRefitBoardKey);
  if (!value) return nullptr;
  // A stored value of another type gives null rather than throwing, because the pointer form of
  // any_cast returns null on a type mismatch.
  auto* board = std::any_cast<std::shared_ptr<RefitBoard>>(&*value);
  return board != nullptr ? *board : nullptr;
}

void RefitBoard::Offer(int64_t step, std::string call_id, std::string answer, Refit refit) {
  std::lock_guard<std::mutex> lock(mu_);
  // Offers of an earlier step were never taken (no context manager in the
  // chain, or the step failed before its results were committed).
  if (step != step_) {
    // Clearing goes with resetting taken_, so Taken(step) reports only takes made in the new step.
    entries_.clear();
    step_ = step;
    taken_ = false;
  }
  entries_.push_back(Entry{.call_id = std::move(call_id), .answer = std::move(answer), .refit = std::move(refit)});
}

std::optional<Refit> RefitBoard::Take(int64_t step, std::string_view call_id, std::string_view answer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (step != step_) return std::nullopt;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return entry.call_id == call_id && entry.answer == answer; });
  if (it == entries_.end()) return std::nullopt;
  Refit refit = std::move(it->refit);
  entries_.erase(it);
  taken_ = true;
  return refit;
}

bool RefitBoard::Taken(int64_t step) {
  std::lock_guard<std::mutex> lock(mu_);
  return step == step_ && taken_;
}

}  // namespace kelvar::tool
