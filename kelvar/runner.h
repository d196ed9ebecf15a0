// -----------------------------------------------------------------------------
// File: runner.h
// -----------------------------------------------------------------------------
//
// One run of a LoopAgent, carried out by the run's producer task: refusals,
// the run context, run start, the step loop, the model and tool stages, the
// error policy, failure and the run's end. LoopAgent::Run builds a Runner and
// hands it to a task of its own that calls Produce once; LoopAgent::RunHere
// calls Produce on its caller's thread.
//
// Example:
//
//   auto runner = std::make_shared<Runner>(agent, ctx, input, options, stream);
//   TaskPool::Shared().Start([runner] { runner->Produce(); });
//
// Every stage returns ok or the error that ends the run; a stage that fails
// has already called FailRun (run-end hooks, "error", "session_end").
//
// Threads: everything runs on the producer except the tool chains of a step
// with several calls (tool_stage.cpp), which run in one task per call while
// the producer waits (a lone call runs on the producer itself). Those tasks
// touch only their own ToolContext, the step's counters and the run record
// under StepContext::tool_mu, and the emitter. No exception leaves the
// producer or a tool task.

#ifndef KELVAR_RUNNER_H_
#define KELVAR_RUNNER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvar/agent.h"
#include "kelvar/core/input.h"
#include "kelvar/core/tool_call.h"
#include "kelvar/hook_lists.h"
#include "kelvar/model/model.h"
#include "kelvar/run_emitter.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/runtime/decision.h"
#include "kelvar/runtime/run_options.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar {

// A non-owning reference to a callable, for calls made under the error
// policy without allocating; the callable must outlive the reference (a
// temporary lives to the end of the full expression).
template <typename Sig>
class CallRef;
template <typename R, typename... Args>
class CallRef<R(Args...)> {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, CallRef>) CallRef(F&& f)  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* obj, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(obj))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

class Runner {
 public:
  Runner(std::shared_ptr<const LoopAgent> agent, platform::cancel::Context ctx,
         std::shared_ptr<const core::RunInput> input, runtime::RunOptions options, std::shared_ptr<EventStream> stream);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Carries out the run and ends the stream with the run's error (none on
  // success), which it returns. Never throws.
  std::optional<platform::Error> Produce();

 private:
  using Status = platform::Status;
  using Call = CallRef<Status()>;

  // ---- lifecycle (runner.cpp)
  Status Execute();
  std::optional<std::string> Refusal() const;
  Status Refuse(const std::string& message);
  void BuildRunContext();
  Status RunGuarded();
  Status RecoverFault(const std::string& what);
  Status RunStages();
  Status Bootstrap();
  Status RunStart();
  Status RunLoop();
  // True when the step ended the run.
  platform::Result<bool> ExecuteStep(int64_t index);
  platform::Result<std::unique_ptr<runtime::StepContext>> StepStart(int64_t index);
  Status StepEnd(runtime::StepContext& sc);
  Status Finalize();
  // Marks the run completed (a failed run stays failed); the stop reason
  // replaces an earlier one only when `replace`.
  void CompleteRun(std::string_view reason, bool replace);
  Status Emit(event::EventPtr event);

  // Calls `fn(*hook)` for each hook of `hooks` under the error policy and
  // returns the first error that survives it.
  template <typename Hook, typename Fn>
  Status CallHooks(const std::vector<Hook*>& hooks, const runtime::ErrorContext& ec, Fn&& fn) {
    for (Hook* hook : hooks) {
      PLATFORM_RETURN_IF_ERROR(InvokeWithPolicy(ctx_, ec, [&] { return fn(*hook); }));
    }
    return platform::OkStatus();
  }

  // ---- model stage (model_stage.cpp)
  model::Options BuildModelOptions(const runtime::StepContext& sc) const;
  std::string LlmRequestId(const runtime::StepContext& sc) const;
  Status ModelStage(runtime::ModelContext& mc);
  Status CallModel(const platform::cancel::Context& ctx, runtime::ModelContext& mc);
  platform::Result<std::vector<event::EventPtr>> ConsumeModelStream(const platform::cancel::Context& ctx,
                                                                    runtime::ModelContext& mc,
                                                                    model::EventReader& reader);
  platform::Result<std::vector<core::ToolCall>> ToolPlan(runtime::ModelContext& mc);

  // ---- tool stage (tool_stage.cpp)
  Status ToolStage(runtime::StepContext& sc, const std::vector<core::ToolCall>& calls);
  platform::Result<std::vector<runtime::ToolContext>> PrepareTools(runtime::StepContext& sc,
                                                                   const std::vector<core::ToolCall>& calls);
  Status RunTools(std::vector<runtime::ToolContext>& tools);
  Status RunLoneTool(runtime::ToolContext& tc);
  Status RunToolGroup(std::vector<runtime::ToolContext>& tools);
  Status GuardedInvokeTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc);
  Status InvokeTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc);
  void CallTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc);
  Status CommitTools(runtime::StepContext& sc, std::vector<runtime::ToolContext>& tools);

  // ---- error policy and failure (error_policy.cpp)
  // Makes `call`, asking the error policies when it fails. Writes to the run
  // record are made under `run_mu` when given (from tool tasks).
  Status InvokeWithPolicy(const platform::cancel::Context& ctx, const runtime::ErrorContext& ec, Call call,
                          std::mutex* run_mu = nullptr);
  platform::Result<runtime::Decision> DecideError(const platform::cancel::Context& ctx, const runtime::ErrorContext& ec,
                                                  const platform::Error& err);
  Status RunEndHooks(bool with_policy);
  platform::Error FailRun(std::string_view stage, platform::Error err);

  runtime::ErrorContext RunErrorContext(std::string_view stage) const;

  const std::shared_ptr<const LoopAgent> agent_;
  const HookLists& hooks_;
  const platform::cancel::Context ctx_;
  const std::shared_ptr<const core::RunInput> input_;
  runtime::RunOptions options_;
  const std::shared_ptr<EventStream> stream_;
  std::unique_ptr<runtime::RunContext> rc_;  // built once the run is not refused
  std::shared_ptr<RunEmitter> emitter_;      // rc_->events
};

// Whole seconds since the Unix epoch.
int64_t UnixNow();

}  // namespace kelvar

#endif  // KELVAR_RUNNER_H_
