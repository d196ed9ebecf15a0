/*
 * Carries out one run of a LoopAgent. Produce calls Execute, which refuses a run that lacks a
 * model, input or session id, builds the run context and its emitter, then runs bootstrap, run
 * start, the step loop and finalisation under a fault guard. Each step emits iteration start, runs
 * the step-start hooks, the tool configurers, the before-model hooks, the model stage and the
 * after-model hooks, then either runs the tools and moves on to another step or completes the run.
 * The run record in rc_ carries status and stop reason from one stage to the next. Produce ends
 * the stream once, with the final error.
 */
#include "kelvar/runner.h"

#include <execinfo.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>

#include "kelvar/core/local_store.h"
#include "kelvar/event/builtin.h"
#include "kelvar/runtime/log.h"
#include "kelvar/tool/registry.h"
#include "platform/text/ids.h"

namespace kelvar {
namespace {

using platform::Error;
using platform::OkStatus;
using platform::Status;

// The frames of the calling thread, one per line; what the fault log can
// offer once the exception has unwound to the producer's guard.
std::string StackText() {
  // At most 64 frames are captured; a deeper stack is cut off.
  void* frames[64];
  int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  // A null result gives empty stack text, and logging goes on without it.
  if (names == nullptr) return {};
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += names[i];
    text += '\n';
  }
  // backtrace_symbols returns one malloc'd block, so a single free releases every name.
  std::free(names);
  return text;
}

}  // namespace

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// hooks_ binds to a member of the agent, so agent_ must stay declared before hooks_. The
// shared_ptr then keeps that agent alive for as long as the reference is used.
Runner::Runner(std::shared_ptr<const LoopAgent> agent, platform::cancel::Context ctx,
               std::shared_ptr<const core::RunInput> input, runtime::RunOptions options,
               std::shared_ptr<EventStream> stream)
    : agent_(std::move(agent)),
      hooks_(*agent_->hooks_),
      ctx_(std::move(ctx)),
      input_(std::move(input)),
      options_(std::move(options)),
      stream_(std::move(stream)) {}

std::optional<Error> Runner::Produce() {
  // Stays empty when the run succeeds.
  std::optional<Error> end;
  try {
    Status st = Execute();
    if (!st.ok()) end = st.error();
  } catch (...) {
    // Only a fault outside the guarded stages (building the run context)
    // gets here; the stream must end all the same.
    end = Error("kelvar run panic: run setup failed");
  }
  // Reached whether Execute returned or threw, so consumers always see the stream close.
  stream_->End(end);
  // emitter_ is still null when the run was refused, or when setup threw before the emitter was
  // made.
  if (emitter_) emitter_->Detach();
  return end;
}

Status Runner::Execute() {
  // A refusal comes before rc_ exists, so no hook or observer sees it.
  if (std::optional<std::string> refusal = Refusal()) return Refuse(*refusal);
  // A zero or negative limit falls back to the agent's: options 0 with config 20 gives 20. This
  // must come before BuildRunContext, which copies max_steps into the run record.
  if (options_.max_steps < 1) options_.max_steps = agent_->config_.max_steps;
  BuildRunContext();
  return RunGuarded();
}

std::optional<std::string> Runner::Refusal() const {
  // Checks run in this order, and the first missing item names the refusal; input_ is checked
  // before session_id is read from it.
  if (!agent_->config_.llm) return "model is required";
  if (!input_) return "run input is required";
  if (input_->session_id.empty()) return "session_id is required";
  return std::nullopt;
}

Status Runner::Refuse(const std::string& message) {
  // Step index 0 marks an error raised outside any step.
  auto refusal = std::make_shared<event::ErrorEvent>(0, message);
  // The refusal is logged only when the stream accepted the event.
  if (stream_->Send(ctx_, refusal)) LogAgentEvent(*refusal, agent_->config_.id, input_.get());
  return Error(message);
}

void Runner::BuildRunContext() {
  const LoopAgentConfig& config = agent_->config_;
  // rc_ lives on the heap so that the pointers handed to error contexts, step contexts and the
  // emitter stay stable.
  rc_ = std::make_unique<runtime::RunContext>();
  runtime::RunContext& rc = *rc_;
  rc.agent = core::AgentInfo{
      .id = config.id, .name = agent_->Name(ctx_), .description = agent_->Description(ctx_), .kind = config.kind};
  rc.workspace_dir = config.workspace_dir;
  rc.skill_dir = config.skill_dir;
  rc.agent_dir = config.agent_dir;
  rc.prompt_dir = config.prompt_dir;
  rc.input = input_;
  rc.state.session = core::SessionState{.id = input_->session_id,
                                        .message_id = input_->message_id,
                                        .reply_message_id = input_->reply_message_id,
                                        .user_id = input_->metadata.user_id};
  rc.state.prompt = core::PromptState{.system = config.system_prompt, .sections = config.prompt_sections};
  rc.run = core::RunInfo{.id = platform::text::MakeSortableId(),
                         .status = std::string(core::kRunStatusCreated),
                         .max_steps = options_.max_steps,
                         .started_at_unix = UnixNow()};
  rc.local = std::make_shared<core::MapLocalStore>();
  rc.refresh_skill_metadata = options_.refresh_skill_metadata;
  rc.disable_model_user = options_.disable_model_user;
  // options_.event_hooks is left moved-from. The emitter also gets raw pointers to the observers
  // and to rc; Produce calls Detach on it after the stream has ended.
  emitter_ = std::make_shared<RunEmitter>(stream_, std::move(options_.event_hooks), &hooks_.observers, &rc);
  rc.events = emitter_;
}

// The fault guard: a fault escaping any stage, hook, interceptor, model
// reader or observer on this thread fails the run instead of the process.
// RAII has released the emitter's and the stream's locks on the way here.
Status Runner::RunGuarded() {
  try {
    return RunStages();
  } catch (const std::exception& e) {
    return RecoverFault(e.what());
  } catch (...) {
    return RecoverFault("unknown exception");
  }
}

Status Runner::RecoverFault(const std::string& what) {
  Error err("kelvar run panic: " + what);
  // StackText records the guard's frames, not those of the throw site.
  runtime::log::Error().Str("panic", what).Str("stack", StackText()).Msg("recovered panic in kelvar run");
  try {
    return FailRun(runtime::kStagePanic, err);
  } catch (...) {
    // The failure path faulted as well (a run-end hook or an observer):
    // the run is failed already; end it with the first fault.
    return err;
  }
}

Status Runner::RunStages() {
  PLATFORM_RETURN_IF_ERROR(Bootstrap());
  PLATFORM_RETURN_IF_ERROR(RunStart());
  // Only a running run enters the loop. If a run-start hook set some other status, control goes
  // straight to Finalize, which still runs the run-end hooks and emits session_end.
  if (rc_->run.status == core::kRunStatusRunning) PLATFORM_RETURN_IF_ERROR(RunLoop());
  // An error from an earlier stage returns before Finalize, because that stage has already failed
  // the run.
  return Finalize();
}

Status Runner::Emit(event::EventPtr event) { return emitter_->Emit(ctx_, std::move(event)); }

runtime::ErrorContext Runner::RunErrorContext(std::string_view stage) const {
  return runtime::ErrorContext{.run = rc_.get(), .stage = std::string(stage)};
}

Status Runner::Bootstrap() {
  // The input messages are copied into the state before session_start, so every later hook sees
  // them.
  for (const core::Message& message : input_->messages) rc_->state.messages.push_back(message);
  Status st = Emit(std::make_shared<event::SessionStartEvent>(rc_->agent.id));
  if (!st.ok()) return FailRun(runtime::kStageBootstrap, st.error());
  return OkStatus();
}

Status Runner::RunStart() {
  runtime::RunContext& rc = *rc_;
  runtime::ErrorContext ec = RunErrorContext(runtime::kStageRunStart);
  for (runtime::RunStartHook* hook : hooks_.run_start) {
    Status st = InvokeWithPolicy(ctx_, ec, [&] { return hook->OnRunStart(ctx_, rc); });
    if (!st.ok()) return FailRun(runtime::kStageRunStart, st.error());
    // Once a hook leaves the status neither created nor running (for example completed), the
    // remaining run-start hooks are skipped.
    if (rc.run.status != core::kRunStatusCreated && rc.run.status != core::kRunStatusRunning) break;
  }
  // Created becomes running only when no hook moved it; a hook that set running itself still
  // enters the loop.
  if (rc.run.status == core::kRunStatusCreated) rc.run.status = std::string(core::kRunStatusRunning);
  return OkStatus();
}

void Runner::CompleteRun(std::string_view reason, bool replace) {
  core::RunInfo& run = rc_->run;
  if (run.status == core::kRunStatusFailed) return;
  run.status = std::string(core::kRunStatusCompleted);
  // When replace is false the first reason wins: a hook's earlier stop reason survives a later
  // completion.
  if (replace || run.stop_reason.empty()) run.stop_reason = std::string(reason);
}

Status Runner::RunLoop() {
  // The limit is read before every step: a run-start hook may change it.
  for (int64_t i = 1; i <= rc_->run.max_steps; ++i) {
    if (ctx_.Done()) {
      // Cancellation is checked before each step, and its reason overrides any earlier one.
      CompleteRun(core::kStopReasonCancelled, /*replace=*/true);
      break;
    }
    // A hook may have completed or failed the run during the previous step; the loop stops without
    // touching the status.
    if (rc_->run.status != core::kRunStatusRunning) break;
    platform::Result<bool> done = ExecuteStep(i);
    // The step has already failed the run, so the error passes straight up.
    if (!done.ok()) return done.error();
    if (*done) return OkStatus();
  }
  if (rc_->run.status == core::kRunStatusRunning) CompleteRun(core::kStopReasonMaxStepsExceeded, false);
  return OkStatus();
}

platform::Result<bool> Runner::ExecuteStep(int64_t index) {
  auto started = StepStart(index);
  if (!started.ok()) return started.error();
  runtime::StepContext& sc = **started;

  runtime::ModelContext mc;
  mc.step_context = &sc;
  // The model sees a copy of the conversation. Changes hooks make to mc.input do not reach
  // rc_->state.
  mc.input = rc_->state.messages;
  mc.options = BuildModelOptions(sc);

  runtime::ErrorContext ec{
      .run = rc_.get(), .step = &sc, .model = &mc, .stage = std::string(runtime::kStageBeforeModel)};
  Status st = CallHooks(hooks_.before_model, ec, [&](runtime::BeforeModelHook& h) { return h.BeforeModel(ctx_, mc); });
  if (!st.ok()) return FailRun(runtime::kStageBeforeModel, st.error());

  // A model-stage error is returned as it is, with no FailRun here.
  PLATFORM_RETURN_IF_ERROR(ModelStage(mc));

  ec.stage = std::string(runtime::kStageAfterModel);
  st = CallHooks(hooks_.after_model, ec, [&](runtime::AfterModelHook& h) { return h.AfterModel(ctx_, mc); });
  if (!st.ok()) return FailRun(runtime::kStageAfterModel, st.error());

  auto calls = ToolPlan(mc);
  if (!calls.ok()) return calls.error();
  // A non-empty plan means the model asked for tools. The step ends and the loop goes on to the
  // next index.
  if (!calls->empty()) {
    PLATFORM_RETURN_IF_ERROR(ToolStage(sc, *calls));
    PLATFORM_RETURN_IF_ERROR(StepEnd(sc));
    return false;
  }
  // Completing before StepEnd lets the step-end hooks see the completed status. Not replacing
  // keeps any stop reason set earlier.
  CompleteRun(core::kStopReasonCompleted, /*replace=*/false);
  PLATFORM_RETURN_IF_ERROR(StepEnd(sc));
  return true;
}

platform::Result<std::unique_ptr<runtime::StepContext>> Runner::StepStart(int64_t index) {
  auto sc = std::make_unique<runtime::StepContext>();
  sc->run_context = rc_.get();
  sc->step = core::StepInfo{.index = index, .started_at_unix = UnixNow()};
  // The registry starts empty; the tool configurers fill it after every step-start hook has run.
  sc->tools = tool::MakeRegistry();

  Status st = Emit(std::make_shared<event::IterationStartEvent>(index));
  if (!st.ok()) return FailRun(runtime::kStageStepStart, st.error());

  runtime::ErrorContext ec{.run = rc_.get(), .step = sc.get(), .stage = std::string(runtime::kStageStepStart)};
  st = CallHooks(hooks_.step_start, ec, [&](runtime::StepStartHook& h) { return h.OnStepStart(ctx_, *sc); });
  if (!st.ok()) return FailRun(runtime::kStageStepStart, st.error());
  st = CallHooks(hooks_.tool_configurers, ec,
                 [&](runtime::ToolConfigurer& h) { return h.ConfigureTools(ctx_, *sc, *sc->tools); });
  if (!st.ok()) return FailRun(runtime::kStageStepStart, st.error());
  return sc;
}

Status Runner::StepEnd(runtime::StepContext& sc) {
  // The finish time is set before the hooks so that they can read it; iteration_end follows the
  // hooks.
  sc.step.finished_at_unix = UnixNow();
  runtime::ErrorContext ec{.run = rc_.get(), .step = &sc, .stage = std::string(runtime::kStageStepEnd)};
  Status st = CallHooks(hooks_.step_end, ec, [&](runtime::StepEndHook& h) { return h.OnStepEnd(ctx_, sc); });
  if (!st.ok()) return FailRun(runtime::kStageStepEnd, st.error());
  st = Emit(std::make_shared<event::IterationEndEvent>(sc.step.index));
  if (!st.ok()) return FailRun(runtime::kStageStepEnd, st.error());
  return OkStatus();
}

Status Runner::Finalize() {
  core::RunInfo& run = rc_->run;
  run.finished_at_unix = UnixNow();
  // Run-end hooks run under the error policy; a failure there fails the run at the run-end stage.
  Status st = RunEndHooks(/*with_policy=*/true);
  if (!st.ok()) return FailRun(runtime::kStageRunEnd, st.error());
  st = Emit(std::make_shared<event::SessionEndEvent>(run.stop_reason));
  if (!st.ok()) return FailRun(runtime::kStageRunEnd, st.error());
  // A run whose record says failed with an error reports that error even when every stage returned
  // ok. A failed status without an error counts as success here.
  if (run.status == core::kRunStatusFailed && run.error) return Error(run.error->message);
  return OkStatus();
}

}  // namespace kelvar
