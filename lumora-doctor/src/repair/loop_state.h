// -----------------------------------------------------------------------------
// File: loop_state.h
// -----------------------------------------------------------------------------
//
// What the repair loop shares with the tools of its rounds: the progress the
// model last reported, the number of commands the user approved in the
// current round, and whether the user asked to quit. The loop creates one
// for the whole run and hands every round's stateful tools a counted
// reference to it.
//
// Example:
//
//   auto state = std::make_shared<LoopState>();
//   state->ResetRound();
//   ... round ...
//   if (state->side_effects() == 0) ++quiet_rounds;
//
// Thread safety: each member has its own lock, held for one read or one
// change only; no method holds both.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_
#define LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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

 private:
  mutable std::mutex progress_mu_;
  std::optional<ProgressReport> progress_;  // guarded by progress_mu_
  mutable std::mutex side_effects_mu_;
  uint32_t side_effects_ = 0;  // guarded by side_effects_mu_
  bool quit_ = false;          // guarded by side_effects_mu_
};

}  // namespace lumora_doctor::repair

#endif  // LUMORA_DOCTOR_SRC_REPAIR_LOOP_STATE_H_
