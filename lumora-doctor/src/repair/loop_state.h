// -----------------------------------------------------------------------------
// File: loop_state.h
// -----------------------------------------------------------------------------
//
// What the repair loop shares with the tools of its rounds: the progress the
// model last reported, the number of commands the user approved in the
// current round, whether the user asked to quit, and the files the person
// declined to share with the model (kept for the whole run: each round's
// agent starts afresh, and its prompt names them). The loop creates one for
// the whole run and hands every round's stateful tools a counted reference
// to it.
//
// Example:
//
//   auto state = std::make_shared<LoopState>();
//   state->ResetRound();
//   ... round ...
//   if (state->side_effects() == 0) ++quiet_rounds;
//   prompt = BuildRoundPrompt(report, state->declined_reads());
//
// Thread safety: each member has its own lock, held for one read or one
// change only; no method holds two.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_
#define LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora_doctor::repair {

struct ProgressReport {
  bool done = false;
  std::string status;
  std::optional<std::string> next_steps;
};

class LoopState {
 public:
  // Start of a round: no approved command, no progress, no quit.
  void ResetRound() {
    {
      std::lock_guard<std::mutex> lock(side_effects_mu_);
      side_effects_ = 0;
      quit_ = false;
    }
    std::lock_guard<std::mutex> lock(progress_mu_);
    progress_.reset();
  }

  // Replaces the round's progress (the last report of a round wins).
  void SetProgress(ProgressReport report) {
    std::lock_guard<std::mutex> lock(progress_mu_);
    progress_ = std::move(report);
  }
  std::optional<ProgressReport> progress() const {
    std::lock_guard<std::mutex> lock(progress_mu_);
    return progress_;
  }

  // One more approved command, counted before it runs.
  void AddSideEffect() {
    std::lock_guard<std::mutex> lock(side_effects_mu_);
    ++side_effects_;
  }
  uint32_t side_effects() const {
    std::lock_guard<std::mutex> lock(side_effects_mu_);
    return side_effects_;
  }

  // The user answered "quit" at an approval prompt.
  void RequestQuit() {
    std::lock_guard<std::mutex> lock(side_effects_mu_);
    quit_ = true;
  }
  bool quit_requested() const {
    std::lock_guard<std::mutex> lock(side_effects_mu_);
    return quit_;
  }

  // The person declined to let the model read `path` (as the model wrote
  // it); a path declined again is kept once. Not reset between rounds.
  void AddDeclinedRead(const std::string& path) {
    std::lock_guard<std::mutex> lock(declined_mu_);
    if (std::find(declined_.begin(), declined_.end(), path) == declined_.end()) declined_.push_back(path);
  }
  // The declined paths, in the order first declined.
  std::vector<std::string> declined_reads() const {
    std::lock_guard<std::mutex> lock(declined_mu_);
    return declined_;
  }

 private:
  mutable std::mutex progress_mu_;
  std::optional<ProgressReport> progress_;  // guarded by progress_mu_
  mutable std::mutex side_effects_mu_;
  uint32_t side_effects_ = 0;  // guarded by side_effects_mu_
  bool quit_ = false;          // guarded by side_effects_mu_
  mutable std::mutex declined_mu_;
  std::vector<std::string> declined_;  // guarded by declined_mu_
};

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_
