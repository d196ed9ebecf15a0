/*
 * Checks that each stage constant, an unknown string and the empty string map to the expected
 * error code, that DefaultDecision builds its fail decision from that same code, and that
 * IntErrorCode finds the first decimal code in an error chain or gives 0.
 */
#include "kelvar/runtime/decision.h"

#include <gtest/gtest.h>

#include "kelvar/runtime/error_code.h"

namespace kelvar::runtime {
namespace {

TEST(DecisionTest, EveryStageMapsToItsErrorCode) {
  struct Case {
    std::string_view stage;
    std::string_view code;
  } cases[] = {
      {kStageModel, "model_failed"},         {kStageBeforeModel, "model_failed"},
      {kStageAfterModel, "model_failed"},    {kStageToolPlan, "tool_failed"},
      {kStageToolExec, "tool_failed"},       {kStageToolCommit, "tool_failed"},
      {kStageStepStart, "step_failed"},      {kStageStepEnd, "step_failed"},
      {kStageRunStart, "run_start_failed"},  {kStageRunEnd, "run_end_failed"},
      {kStageBootstrap, "internal_failed"},  {kStagePanic, "internal_failed"},
      {"something_else", "internal_failed"}, {"", "internal_failed"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the stage, so a broken row of the table can be told apart from the
    // others.
    SCOPED_TRACE(std::string(c.stage));
    EXPECT_EQ(StageErrorCode(c.stage), c.code);
    Decision want{.action = "fail", .stop_reason = std::string(c.code), .error_code = std::string(c.code)};
    EXPECT_EQ(DefaultDecision(c.stage), want);
  }
}

TEST(ErrorCodeTest, FindsTheFirstDecimalCodeInTheChain) {
  platform::Error api("POST \"u\": 429 Too Many Requests", "429");
  EXPECT_EQ(IntErrorCode(api), 429);
  // The outer layer added by Wrap has no all-digit code, so the walk goes on to the cause and
  // still yields 429.
  EXPECT_EQ(IntErrorCode(platform::Wrap("model", api, "model_failed")), 429);
  EXPECT_EQ(IntErrorCode(platform::Error("context canceled", platform::kCanceled)), 0);
  EXPECT_EQ(IntErrorCode(platform::Error("no code")), 0);
  // Nineteen digits exceed IntErrorCode's 18-digit limit, so this code counts as non-decimal and
  // the result is 0, not an out-of-range conversion.
  EXPECT_EQ(IntErrorCode(platform::Error("too long", "1234567890123456789")), 0);
}

}  // namespace
}  // namespace kelvar::runtime
