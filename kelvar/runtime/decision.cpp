/*
 * Maps a stage name to the run error code for its family (model, tool, step, run start, run end,
 * or internal for any other stage). The default decision fails the run with that code as both the
 * stop reason and the error code.
 */
#include "kelvar/runtime/decision.h"

namespace kelvar::runtime {

core::RunErrorCode StageErrorCode(std::string_view stage) {
  if (stage == kStageModel || stage == kStageBeforeModel || stage == kStageAfterModel) {
    return std::string(core::kRunErrorModelFailed);
  }
  if (stage == kStageToolPlan || stage == kStageToolExec || stage == kStageToolCommit) {
    return std::string(core::kRunErrorToolFailed);
  }
  if (stage == kStageStepStart || stage == kStageStepEnd) return std::string(core::kRunErrorStepFailed);
  if (stage == kStageRunStart) return std::string(core::kRunErrorRunStartFailed);
  if (stage == kStageRunEnd) return std::string(core::kRunErrorRunEndFailed);
  // Any stage not listed above, for example bootstrap or panic, gets the internal code.
  return std::string(core::kRunErrorInternalFailed);
}

Decision DefaultDecision(std::string_view stage) {
  core::RunErrorCode code = StageErrorCode(stage);
  // An empty delay means failing is not deferred.
  return Decision{.action = std::string(kActionFail), .stop_reason = code, .error_code = code, .delay = {}};
}

}  // namespace kelvar::runtime
