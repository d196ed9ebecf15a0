// What a failure does to a run: the error policies' decision on a failed
// hook or chain call, the run-end hooks (exactly once per run), and FailRun,
// the one way a run ends failed.

#include <any>
#include <optional>
#include <utility>

#include "kelvar/core/local_store.h"
#include "kelvar/event/builtin.h"
#include "kelvar/runner.h"
#include "kelvar/runtime/error_code.h"

namespace kelvar {
namespace {

using platform::Error;
using platform::OkStatus;
using platform::Status;

// Holds `mu` for the scope when one is given.
std::unique_lock<std::mutex> LockIfGiven(std::mutex* mu) {
  // An empty unique_lock owns nothing, so callers without a mutex handle the returned value the
  // same way.
  return mu ? std::unique_lock<std::mutex>(*mu) : std::unique_lock<std::mutex>();
}

bool RunEndHooksStarted(const core::LocalStore& store) {
  std::optional<std::any> value = store.Get(core::kRunEndHooksExecutedKey);
  if (!value) return false;
  // Only a stored bool true counts as started; a missing key or a value of another type reads as
  // not started.
  const bool* started = std::any_cast<bool>(&*value);
  return started != nullptr && *started;
}

}  // namespace

platform::Result<runtime::Decision> Runner::DecideError(const platform::cancel::Context& ctx,
                                                        const runtime::ErrorContext& ec, const Error& err) {
  // Starts from the stage's default decision. Each policy that answers with a non-empty action
  // replaces it, so the last such policy wins. The first policy error ends the loop and is
  // returned in place of the call's error.
  runtime::Decision decision = runtime::DefaultDecision(ec.stage);
  for (runtime::ErrorPolicy* policy : hooks_.error_policies) {
    platform::Result<runtime::Decision> answer = policy->HandleError(ctx, ec, err);
    if (!answer.ok()) return answer.error();
    if (!answer->action.empty()) decision = std::move(*answer);
  }
  // A decision without a code takes the stage's own code, so a failed run's error always carries
  // one.
  if (decision.error_code.empty()) decision.error_code = runtime::StageErrorCode(ec.stage);
  return decision;
}

Status Runner::InvokeWithPolicy(const platform::cancel::Context& ctx, const runtime::ErrorContext& ec, Call call,
                                std::mutex* run_mu) {
  for (;;) {
    Status st = call();
    if (st.ok()) return st;
    platform::Result<runtime::Decision> decided = DecideError(ctx, ec, st.error());
    if (!decided.ok()) return decided.error();
    const runtime::Decision& d = *decided;
    if (d.action == runtime::kActionRetry) {
      // No bound of its own: the policies end a series of retries.
      if (d.delay > std::chrono::nanoseconds::zero()) PLATFORM_RETURN_IF_ERROR(ctx.Sleep(d.delay));
      continue;
    }
    if (d.action == runtime::kActionContinue) return OkStatus();
    core::RunInfo& run = rc_->run;
    // The record is written under run_mu when given, because policies may be asked from several
    // tool tasks at once.
    auto lock = LockIfGiven(run_mu);
    if (d.action == runtime::kActionStop) {
      run.status = std::string(core::kRunStatusCompleted);
      run.stop_reason = d.stop_reason.empty() ? std::string(core::kStopReasonEndedByPolicy) : d.stop_reason;
      return OkStatus();
    }
    // Fail and any unknown action reach this point. The run is marked failed, its reason defaults
    // to the stage's code, and the call's own error is returned.
    run.status = std::string(core::kRunStatusFailed);
    run.stop_reason = d.stop_reason.empty() ? runtime::StageErrorCode(ec.stage) : d.stop_reason;
    run.error = core::RunError{.code = d.error_code, .message = st.error().text()};
    return st;
  }
}

Status Runner::RunEndHooks(bool with_policy) {
  runtime::RunContext& rc = *rc_;
  if (rc.local) {
    if (RunEndHooksStarted(*rc.local)) return OkStatus();
    // The flag is set before the first hook runs, so any later call for the same run returns at
    // the check above.
    rc.local->Set(core::kRunEndHooksExecutedKey, true);
  }
  const core::RunResult result{.status = rc.run.status, .usage = rc.run.usage, .error = rc.run.error};
  runtime::ErrorContext ec = RunErrorContext(runtime::kStageRunEnd);
  for (runtime::RunEndHook* hook : hooks_.run_end) {
    // Without policies, every hook runs and its status is dropped. With policies, a failure they
    // don't absorb stops the loop and skips the remaining hooks.
    if (!with_policy) {
      (void)hook->OnRunEnd(ctx_, rc, result);
      continue;
    }
    PLATFORM_RETURN_IF_ERROR(InvokeWithPolicy(ctx_, ec, [&] { return hook->OnRunEnd(ctx_, rc, result); }));
  }
  return OkStatus();
}

Error Runner::FailRun(std::string_view stage, Error err) {
  core::RunInfo& run = rc_->run;
  // A run already marked failed keeps its first reason and error; only the finish time is
  // refreshed.
  if (run.status != core::kRunStatusFailed) {
    core::RunErrorCode code = runtime::StageErrorCode(stage);
    run.status = std::string(core::kRunStatusFailed);
    run.stop_reason = code;
    run.error = core::RunError{.code = code, .message = err.text()};
  }
  run.finished_at_unix = UnixNow();
  (void)RunEndHooks(/*with_policy=*/false);
  // The run ends with `err` whether or not the caller still reads.
  (void)Emit(std::make_shared<event::ErrorEvent>(runtime::IntErrorCode(err), err.text()));
  (void)Emit(std::make_shared<event::SessionEndEvent>(run.stop_reason));
  return err;
}

}  // namespace kelvar
