// -----------------------------------------------------------------------------
// File: decision.h
// -----------------------------------------------------------------------------
//
// What an error policy answers when a hook or a chain call fails, and the
// stages of a run that such failures are attributed to, each with the error
// code a failure there gets by default.
//
// Example:
//
//   Decision d = DefaultDecision(kStageModel);  // {"fail", "model_failed", "model_failed", 0}
//   return Decision{.action = std::string(kActionRetry), .delay = std::chrono::milliseconds(50)};
//
// Plain values; no state, no locks.

#ifndef KELVAR_RUNTIME_DECISION_H_
#define KELVAR_RUNTIME_DECISION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "kelvar/core/run.h"

namespace kelvar::runtime {

// Where in a run a failure happened.
using Stage = std::string;
inline constexpr std::string_view kStageBootstrap = "bootstrap";  // input copy, session_start
inline constexpr std::string_view kStageRunStart = "run_start";   // run-start hooks
inline constexpr std::string_view kStageStepStart =
    "step_start";  // iteration_start, step-start hooks, tool configurers
inline constexpr std::string_view kStageBeforeModel = "before_model";  // before-model hooks
inline constexpr std::string_view kStageModel = "model";               // llm_request_start and the model chain
inline constexpr std::string_view kStageAfterModel = "after_model";    // after-model hooks
inline constexpr std::string_view kStageToolPlan = "tool_plan";        // llm_request_end, llm_usage
inline constexpr std::string_view kStageToolExec = "tool_exec";        // tool_start, before-tool hooks, tool chains
inline constexpr std::string_view kStageToolCommit = "tool_commit";    // after-tool hooks and the result events
inline constexpr std::string_view kStageStepEnd = "step_end";          // step-end hooks, iteration_end
inline constexpr std::string_view kStageRunEnd = "run_end";            // run-end hooks, session_end
inline constexpr std::string_view kStagePanic = "panic";               // a fault escaping the run's producer

// What a policy wants done with a failure. The empty action means "no
// opinion".
using DecisionAction = std::string;
inline constexpr std::string_view kActionStop = "stop";          // end the run normally
inline constexpr std::string_view kActionRetry = "retry";        // make the call again after `delay`
inline constexpr std::string_view kActionContinue = "continue";  // drop the error and go on
inline constexpr std::string_view kActionFail = "fail";          // fail the run

struct Decision {
  DecisionAction action{};
  core::StopReason stop_reason{};
  core::RunErrorCode error_code{};
  std::chrono::nanoseconds delay{0};  // before a retry; 0 or less retries at once

  bool operator==(const Decision&) const = default;
};

// The error code of a failure in `stage`: "model_failed" (model, before_model,
// after_model), "tool_failed" (tool_plan, tool_exec, tool_commit),
// "step_failed" (step_start, step_end), "run_start_failed", "run_end_failed",
// and "internal_failed" for bootstrap, panic and every other string.
core::RunErrorCode StageErrorCode(std::string_view stage);

// {"fail", StageErrorCode(stage), StageErrorCode(stage), 0}: the decision when
// no policy answers.
Decision DefaultDecision(std::string_view stage);

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_DECISION_H_
