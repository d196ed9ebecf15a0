// The tool half of a step: every call prepared in call order (tool_start,
// before-tool hooks), all calls run at once (one task each, a lone call on
// the producer itself), then each committed in call order (after-tool hooks, the tool message, the result
// events). A tool's own failure becomes the error text of its result.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/runner.h"
#include "kelvar/runtime/chain.h"
#include "kelvar/task_pool.h"
#include "kelvar/tool/request.h"

namespace kelvar {
namespace {

using platform::Error;
using platform::OkStatus;
using platform::Status;

core::ToolResult ErrorResult(const core::ToolCall& call, std::string error) {
  return core::ToolResult{.tool_call_id = call.id, .name = call.name, .error = std::move(error)};
}

// Invoke of `def`, with an escaping exception turned into the call's error:
// a faulty tool fails its own call, never the run or the process.
platform::Result<core::ToolResult> InvokeDefinition(const tool::Definition& def, const platform::cancel::Context& ctx,
                                                    const tool::Request& request) {
  try {
    return def.Invoke(ctx, &request);
  } catch (const std::exception& e) {
    return Error(request.call.name + ": panic: " + e.what());
  } catch (...) {
    return Error(request.call.name + ": panic: unknown exception");
  }
}

}  // namespace

Status Runner::ToolStage(runtime::StepContext& sc, const std::vector<core::ToolCall>& calls) {
  if (calls.empty()) return OkStatus();
  auto tools = PrepareTools(sc, calls);
  if (!tools.ok()) return tools.error();
  PLATFORM_RETURN_IF_ERROR(RunTools(*tools));
  return CommitTools(sc, *tools);
}

platform::Result<std::vector<runtime::ToolContext>> Runner::PrepareTools(runtime::StepContext& sc,
                                                                         const std::vector<core::ToolCall>& calls) {
  std::vector<runtime::ToolContext> tools;
  tools.reserve(calls.size());
  for (const core::ToolCall& call : calls) {
    tools.push_back(runtime::ToolContext{.step_context = &sc, .call = call, .definition = sc.tools->Lookup(call.name)});
    runtime::ToolContext& tc = tools.back();
    Status st = Emit(std::make_shared<event::ToolStartEvent>(call.id, call.name));
    if (!st.ok()) return FailRun(runtime::kStageToolExec, st.error());
    runtime::ErrorContext ec{.run = rc_.get(), .step = &sc, .tool = &tc, .stage = std::string(runtime::kStageToolExec)};
    st = CallHooks(hooks_.before_tool, ec, [&](runtime::BeforeToolHook& h) { return h.BeforeTool(ctx_, tc); });
    if (!st.ok()) return FailRun(runtime::kStageToolExec, st.error());
  }
  return tools;
}

Status Runner::RunTools(std::vector<runtime::ToolContext>& tools) {
  Status st = tools.size() == 1 ? RunLoneTool(tools.front()) : RunToolGroup(tools);
  if (!st.ok()) return FailRun(runtime::kStageToolExec, st.error());
  return OkStatus();
}

// A step's only call runs on the producer, which would otherwise just wait
// for it: the same contexts and outcome as a group of one, without a thread.
Status Runner::RunLoneTool(runtime::ToolContext& tc) {
  auto [ctx, cancel] = platform::cancel::WithCancel(ctx_);
  platform::cancel::CancelScope scope(cancel);
  return GuardedInvokeTool(ctx, tc);
}

Status Runner::RunToolGroup(std::vector<runtime::ToolContext>& tools) {
  // The group's context ends at the first failing chain, with the run's
  // context, and once every call has returned. The producer waits for every
  // task, so no tool outlives the contexts it was handed.
  // Named members rather than a structured binding: the lambdas below
  // capture them, which not every compiler allows for a binding.
  auto group = platform::cancel::WithCancel(ctx_);
  const platform::cancel::Context& group_ctx = group.first;
  auto& cancel = group.second;
  platform::cancel::CancelScope group_scope(cancel);
  std::mutex mu;
  std::condition_variable all_done;
  size_t running = tools.size();     // guarded by mu
  std::optional<Error> first_error;  // guarded by mu
  auto finish = [&](const Status& st) {
    bool first_failure = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!st.ok() && !first_error) {
        first_error = st.error();
        first_failure = true;
      }
    }
    if (first_failure) cancel();
    std::lock_guard<std::mutex> lock(mu);
    // Notified under the lock: once the producer sees zero it may return,
    // and this frame's objects go with it.
    if (--running == 0) all_done.notify_all();
  };
  for (runtime::ToolContext& tc : tools) {
    Status started = TaskPool::Shared().Start(
        [this, &finish, ctx = group_ctx, call = &tc] { finish(GuardedInvokeTool(ctx, *call)); });
    if (!started.ok()) finish(started);
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    all_done.wait(lock, [&] { return running == 0; });
  }
  if (first_error) return *first_error;
  return OkStatus();
}

// A fault escaping a chain fails the tool stage like an error of the chain.
Status Runner::GuardedInvokeTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc) {
  try {
    return InvokeTool(ctx, tc);
  } catch (const std::exception& e) {
    return Error(std::string("kelvar run panic: ") + e.what());
  } catch (...) {
    return Error("kelvar run panic: unknown exception");
  }
}

// One call's chain under the error policy, in the call's own task.
Status Runner::InvokeTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc) {
  runtime::ToolInvoker chain = runtime::ChainToolInterceptors(
      hooks_.tool_interceptors, [this](const platform::cancel::Context& c, runtime::ToolContext& t) {
        CallTool(c, t);
        return OkStatus();
      });
  runtime::ErrorContext ec{
      .run = rc_.get(), .step = tc.step_context, .tool = &tc, .stage = std::string(runtime::kStageToolExec)};
  return InvokeWithPolicy(
      ctx, ec, [&] { return chain(ctx, tc); }, &tc.Step().tool_mu);
}

// The innermost tool invoker: every outcome becomes the call's result.
void Runner::CallTool(const platform::cancel::Context& ctx, runtime::ToolContext& tc) {
  runtime::StepContext& sc = tc.Step();
  ++tc.attempt;
  {
    std::lock_guard<std::mutex> lock(sc.tool_mu);
    ++sc.step.tool_executions;
  }
  if (!tc.definition) {
    tc.result = ErrorResult(tc.call, "tool not found: " + tc.call.name);
    return;
  }
  runtime::RunContext& rc = *rc_;
  tool::Request request = tool::MakeRequest(tc.call, rc.input.get(), &rc.state, rc.local, sc.step.index, rc.events);
  platform::Result<core::ToolResult> result = InvokeDefinition(*tc.definition, ctx, request);
  if (!result.ok()) {
    tc.result = ErrorResult(tc.call, result.error().text());
    return;
  }
  tc.result = std::move(*result);
  if (tc.result->tool_call_id.empty()) tc.result->tool_call_id = tc.call.id;
  if (tc.result->name.empty()) tc.result->name = tc.call.name;
}

Status Runner::CommitTools(runtime::StepContext& sc, std::vector<runtime::ToolContext>& tools) {
  for (runtime::ToolContext& tc : tools) {
    runtime::ErrorContext ec{
        .run = rc_.get(), .step = &sc, .tool = &tc, .stage = std::string(runtime::kStageToolCommit)};
    Status st = CallHooks(hooks_.after_tool, ec, [&](runtime::AfterToolHook& h) { return h.AfterTool(ctx_, tc); });
    if (!st.ok()) return FailRun(runtime::kStageToolCommit, st.error());
    if (tc.result) {
      const core::ToolResult& r = *tc.result;
      auto part = std::make_shared<event::ToolResultEvent>(r.tool_call_id, r.name, r.result, r.error);
      rc_->state.messages.push_back(
          core::Message{.role = std::string(core::kRoleTool), .parts = {part}, .metadata = {}});
      // Without an error the message's part is exactly the tool_result event.
      event::EventPtr outcome = part;
      if (!r.error.empty()) outcome = std::make_shared<event::ToolErrorEvent>(r.tool_call_id, r.error);
      st = Emit(std::move(outcome));
      if (!st.ok()) return FailRun(runtime::kStageToolCommit, st.error());
    }
    st = Emit(std::make_shared<event::ToolEndEvent>(tc.call.id, tc.call.name));
    if (!st.ok()) return FailRun(runtime::kStageToolCommit, st.error());
  }
  return OkStatus();
}

}  // namespace kelvar
