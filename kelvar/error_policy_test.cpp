/*
 * Tests how error policies steer a run when a middleware hook or chain call fails. Each test
 * drains the event stream of a loop agent built from a fake model, recording middlewares and
 * policies. Failing builds a Recorder that fails one named hook with "E", while the shared trace
 * lists hook calls in order. Each test checks the returned error, the described events, the final
 * run record, and how often the model, the hooks and the policies were reached.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvar/agent.h"
#include "kelvar/runtime/log.h"
#include "kelvar/testing/run_fixture.h"

namespace kelvar {
namespace {

using namespace kelvar::testing;  // NOLINT: test doubles
using Lines = std::vector<std::string>;
using DecisionOr = platform::Result<runtime::Decision>;

class ErrorPolicyTest : public ::testing::Test {
 protected:
  // Logging is off during each test and set back to info afterwards, so failures the runner logs
  // don't flood the test output.
  void SetUp() override { runtime::log::SetLevel(runtime::log::Level::kDisabled); }
  void TearDown() override { runtime::log::SetLevel(runtime::log::Level::kInfo); }

  // A recorder that fails `hook` with "E", after `others` in the chain.
  std::shared_ptr<Recorder> Failing(const std::string& hook) {
    auto r = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
    // Every other hook succeeds, so the recorder fails only at the named point.
    r->on = [hook](const std::string& h) { return h == hook ? Status(platform::Error("E")) : Status(); };
    return r;
  }

  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
};

TEST_F(ErrorPolicyTest, WithoutAPolicyAFailingHookFailsTheRun) {
  auto recorder = Failing("BeforeModel");
  auto model = std::make_shared<FakeModel>();
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  // With no policy, the stage default is to fail. The first model hook fails, the model is never
  // called, and the session ends with the stage code as its reason.
  EXPECT_EQ(out.err, "E");
  EXPECT_EQ(out.described, (Lines{"session_start", "iteration_start 1", "error E", "session_end model_failed"}));
  EXPECT_EQ(recorder->final_run.status, "failed");
  EXPECT_EQ(recorder->final_run.stop_reason, "model_failed");
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"model_failed", "E"}));
  // Run-end hooks still run exactly once on a failed run, and they see its failed status.
  EXPECT_EQ(recorder->run_end_calls, 1);
  EXPECT_EQ(recorder->run_end_result->status, "failed");
  EXPECT_TRUE(model->Calls().empty());
}

TEST_F(ErrorPolicyTest, StopAtRunStartSkipsTheStepsAndEndsNormally) {
  auto first = Failing("OnRunStart");
  auto second = std::make_shared<Recorder>("n", trace_, /*observe=*/false);
  auto policy =
      std::make_shared<Policy>("p", [](const runtime::ErrorContext& ec, const platform::Error&) -> DecisionOr {
        EXPECT_EQ(ec.stage, "run_start");
        EXPECT_EQ(ec.step, nullptr);
        // Stop marks the run completed. With no reason given, the stop reason becomes
        // ended_by_policy, and no step or model call follows.
        return Act(runtime::kActionStop);
      });
  auto model = std::make_shared<FakeModel>();
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {first, second, policy}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.described, (Lines{"session_start", "session_end ended_by_policy"}));
  // Only run-end hooks follow the failed run start; n.OnRunStart never appears because the chain
  // ended at m.
  EXPECT_EQ(trace_->Lines(), (Lines{"m.OnRunStart", "m.OnRunEnd", "n.OnRunEnd"}));
  EXPECT_TRUE(model->Calls().empty());
}

TEST_F(ErrorPolicyTest, RetryRunsTheWholeModelChainAgain) {
  Turn refused;
  refused.start_error = platform::Error("overloaded");
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{refused, refused, refused});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto policy =
      std::make_shared<Policy>("p", [](const runtime::ErrorContext& ec, const platform::Error&) -> DecisionOr {
        // Attempts 1 and 2 retry and the third fails. That gives three model calls and three
        // passes through m's WrapModel.
        runtime::Decision d = Act(ec.model->attempt < 3 ? runtime::kActionRetry : runtime::kActionFail);
        // A 1 ms delay goes through the sleep path without slowing the test.
        d.delay = std::chrono::milliseconds(1);
        return d;
      });
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder, policy}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "overloaded");
  EXPECT_EQ(model->Calls().size(), 3u);
  EXPECT_EQ(trace_->With("m.WrapModel>").size(), 3u);
  EXPECT_EQ(policy->asked.load(), 3);
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"model_failed", "overloaded"}));
}

TEST_F(ErrorPolicyTest, AWaitingRetryEndsWithTheRunsContext) {
  Turn refused;
  refused.start_error = platform::Error("overloaded");
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{refused});
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  auto policy = std::make_shared<Policy>("p", [](const runtime::ErrorContext&, const platform::Error&) -> DecisionOr {
    runtime::Decision d = Act(runtime::kActionRetry);
    // An hour-long delay keeps the retry waiting, so cancelling the context is what ends it.
    d.delay = std::chrono::hours(1);
    return d;
  });
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {recorder, policy}});
  auto [ctx, cancel] = platform::cancel::WithCancel(Background());
  auto events = agent->Run(ctx, Input("s1"));
  // Cancel only after the policy has answered once, so the run is inside the retry sleep.
  ASSERT_TRUE(WaitUntil([&] { return policy->asked.load() == 1; }));
  cancel();
  RunOutcome out = Drain(events);
  EXPECT_EQ(out.err, "context canceled");
  // The returned error is the cancellation, yet the record still carries the model stage's reason.
  EXPECT_EQ(recorder->final_run.stop_reason, "model_failed");
  EXPECT_EQ(model->Calls().size(), 1u);
}

TEST_F(ErrorPolicyTest, ContinueDropsTheErrorAndTheCommitGoesOn) {
  auto first = Failing("AfterTool a");
  auto second = std::make_shared<Recorder>("n", trace_, /*observe=*/false);
  first->tools = {EchoTool("echo", "ok")};
  auto policy =
      std::make_shared<Policy>("p", [](const runtime::ErrorContext& ec, const platform::Error&) -> DecisionOr {
        EXPECT_EQ(ec.stage, "tool_commit");
        EXPECT_NE(ec.tool, nullptr);
        // Continue drops m's AfterTool error, so n's AfterTool still runs and the tool result is
        // emitted.
        return Act(runtime::kActionContinue);
      });
  auto model = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn({{"a", "echo"}})});
  auto agent = MakeLoopAgent({.llm = model, .middlewares = {first, second, policy}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(trace_->With("n.AfterTool").size(), 1u);
  EXPECT_NE(std::find(out.described.begin(), out.described.end(), "tool_result a=ok"), out.described.end());
}

TEST_F(ErrorPolicyTest, TheLastPolicyWithAnActionDecides) {
  struct Case {
    const char* name;
    std::vector<runtime::Decision> answers;
    std::string want_err;
    std::string want_reason;
    std::string want_code;
  } cases[] = {
      {"retry then continue", {Act("retry"), Act("continue")}, "", "completed", ""},
      {"fail then no opinion", {Act("fail"), Act("")}, "E", "step_failed", "step_failed"},
      {"own reason and code", {Act("fail", "R", "C")}, "E", "R", "C"},
      {"own reason only", {Act("fail", "R")}, "E", "R", "step_failed"},
      {"stop with a reason", {Act("stop", "halt")}, "", "halt", ""},
      {"unknown action fails", {Act("explode")}, "E", "step_failed", "step_failed"},
  };
  // Each case builds a fresh chain: the failing recorder, then one policy per answer. For example,
  // "fail then no opinion" still fails with step_failed, because the empty action of the second
  // policy changes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = Failing("OnStepEnd");
    std::vector<runtime::MiddlewarePtr> chain{recorder};
    for (const runtime::Decision& answer : c.answers) {
      chain.push_back(std::make_shared<Policy>(
          "p", [answer](const runtime::ErrorContext&, const platform::Error&) { return DecisionOr(answer); }));
    }
    auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = chain});
    RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
    EXPECT_EQ(out.err, c.want_err);
    EXPECT_EQ(out.described.back(), "session_end " + c.want_reason);
    EXPECT_EQ(recorder->final_run.stop_reason, c.want_reason);
    // value_or turns a missing error into an empty code, so completed and stopped runs compare
    // against an empty want_code.
    EXPECT_EQ(recorder->final_run.error.value_or(core::RunError{}).code, c.want_code);
  }
}

TEST_F(ErrorPolicyTest, AFailingPolicyFailsTheStageWithItsOwnError) {
  auto recorder = Failing("ConfigureTools");
  auto policy = std::make_shared<Policy>("p", [](const runtime::ErrorContext&, const platform::Error&) -> DecisionOr {
    // The policy's own error replaces the hook's error and becomes the run error under the stage's
    // code.
    return platform::Error("policy broke");
  });
  auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = {recorder, policy}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "policy broke");
  EXPECT_EQ(recorder->final_run.error, (core::RunError{"step_failed", "policy broke"}));
}

TEST_F(ErrorPolicyTest, AFailingRunEndHookSkipsTheRestForGood) {
  auto first = Failing("OnRunEnd");
  auto second = std::make_shared<Recorder>("n", trace_, /*observe=*/false);
  auto agent = MakeLoopAgent({.llm = std::make_shared<FakeModel>(), .middlewares = {first, second}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  EXPECT_EQ(out.err, "E");
  // Only the last two events are checked; the run-end stage fails with run_end_failed as its
  // reason.
  EXPECT_EQ(Lines(out.described.end() - 2, out.described.end()), (Lines{"error E", "session_end run_end_failed"}));
  EXPECT_EQ(first->run_end_calls, 1);
  // The second hook never runs. The failure stopped the only run-end pass, and a later pass
  // returns early on the executed flag.
  EXPECT_EQ(second->run_end_calls, 0);
}

TEST_F(ErrorPolicyTest, PoliciesAskedFromToolTasksWriteTheRunRecordSafely) {
  // Every call's chain fails at once and the policy fails them all: the
  // record ends up consistent and the stage fails once.
  constexpr int kCalls = 8;
  auto recorder = std::make_shared<Recorder>("m", trace_, /*observe=*/false);
  recorder->on = [](const std::string& h) {
    // A hook name such as "WrapTool c3" gives "bad c3", since substr(9) drops the "WrapTool "
    // prefix.
    return h.rfind("WrapTool", 0) == 0 ? Status(platform::Error("bad " + h.substr(9))) : Status();
  };
  auto policy =
      std::make_shared<Policy>("p", [](const runtime::ErrorContext& ec, const platform::Error&) -> DecisionOr {
        // Each call gets its own stop reason, so the record holds whichever call's decision was
        // written last.
        return Act(runtime::kActionFail, "tool_chain_" + ec.tool->call.id, "C");
      });
  std::vector<std::pair<std::string, std::string>> calls;
  for (int i = 0; i < kCalls; ++i) calls.emplace_back("c" + std::to_string(i), "echo");
  auto agent = MakeLoopAgent(
      {.llm = std::make_shared<FakeModel>(std::vector<Turn>{ToolTurn(calls)}), .middlewares = {recorder, policy}});
  RunOutcome out = Drain(agent->Run(Background(), Input("s1")));
  // Which call's error comes back depends on which task fails first, so only the prefix is
  // checked.
  ASSERT_EQ(out.err.rfind("bad c", 0), 0u) << out.err;
  const core::RunInfo& run = recorder->final_run;
  EXPECT_EQ(run.status, "failed");
  EXPECT_EQ(run.error->code, "C");
  EXPECT_EQ(run.stop_reason.rfind("tool_chain_c", 0), 0u);
  // Each call's chain asks the policy once, eight times in all.
  EXPECT_EQ(policy->asked.load(), kCalls);
  EXPECT_EQ(out.described.back(), "session_end " + run.stop_reason);
}

}  // namespace
}  // namespace kelvar
