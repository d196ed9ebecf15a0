// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The contract between the run loop and its middlewares. A middleware derives
// from `Middleware` (a fixed name) and from any subset of the hook interfaces
// below, each with one operation. The loop offers every hook at a fixed point
// of the run to each middleware of the agent's list that implements it, in
// list order; the two interceptors wrap the model call and each tool call,
// the first in the list outermost (chain.h).
//
// Example:
//
//   class Audit final : public Middleware, public BeforeToolHook, public ErrorPolicy {
//    public:
//     std::string Name() const override { return "audit"; }
//     platform::Status BeforeTool(const Context&, ToolContext& tc) override { ...; return {}; }
//     platform::Result<Decision> HandleError(const Context&, const ErrorContext&,
//                                            const platform::Error&) override {
//       return Decision{};  // no opinion
//     }
//   };
//
// Order of one step: iteration_start, OnStepStart, ConfigureTools,
// BeforeModel, llm_request_start, WrapModel chain, AfterModel,
// llm_request_end/llm_usage, per call (in call order) tool_start + BeforeTool,
// all WrapTool chains at once, per call AfterTool + result events, OnStepEnd,
// iteration_end. OnRunStart comes after session_start, OnRunEnd before
// session_end.
//
// Every operation returns an error (ok for success); an error fails the run
// unless an ErrorPolicy absorbs it. A hook that throws on the producer fails
// the run as a fault ("kelvar run panic: ..."); one that throws in a tool
// task fails the step's tool stage.
//
// Threads: run, step, model, before-tool, after-tool and run-end hooks run on
// the run's producer, one at a time. Tool interceptors run in the step's tool
// tasks, all at once, each on its own ToolContext. Error policies may be asked
// from several tool tasks at once. Observers run on whichever thread emits,
// under the run emitter's lock, and must not emit through that emitter. One
// middleware object serves every run of its agent, possibly at the same time:
// per-run state belongs in the run store or the state, or is guarded by the
// middleware itself.

#ifndef KELVAR_RUNTIME_MIDDLEWARE_H_
#define KELVAR_RUNTIME_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/core/run.h"
#include "kelvar/event/event.h"
#include "kelvar/runtime/contexts.h"
#include "kelvar/runtime/decision.h"
#include "kelvar/runtime/invokers.h"
#include "kelvar/tool/registry.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::runtime {

using Context = platform::cancel::Context;

class Middleware {
 public:
  virtual ~Middleware() = default;
  // The middleware's fixed identifier, e.g. "context_manager".
  virtual std::string Name() const = 0;
};

using MiddlewarePtr = std::shared_ptr<Middleware>;

// Once per run, after session_start and before the first step. A hook that
// leaves the run's status other than "created" or "running" skips the
// remaining run-start hooks. Stage "run_start".
class RunStartHook {
 public:
  virtual ~RunStartHook() = default;
  virtual platform::Status OnRunStart(const Context& ctx, RunContext& rc) = 0;
};

// Every step, after iteration_start. Stage "step_start".
class StepStartHook {
 public:
  virtual ~StepStartHook() = default;
  virtual platform::Status OnStepStart(const Context& ctx, StepContext& sc) = 0;
};

// Every step, after all step-start hooks: registers the step's tools in
// `tools` (the step's own registry). Stage "step_start".
class ToolConfigurer {
 public:
  virtual ~ToolConfigurer() = default;
  virtual platform::Status ConfigureTools(const Context& ctx, StepContext& sc, tool::Registry& tools) = 0;
};

// Every step, before llm_request_start. Stage "before_model".
class BeforeModelHook {
 public:
  virtual ~BeforeModelHook() = default;
  virtual platform::Status BeforeModel(const Context& ctx, ModelContext& mc) = 0;
};

// Wraps the model call: may change `mc` before calling `next`, call `next`
// any number of times, change `mc` after it returns, or not call it at all.
// The whole chain is one call under the error policy; stage "model".
class ModelInterceptor {
 public:
  virtual ~ModelInterceptor() = default;
  virtual platform::Status WrapModel(const Context& ctx, ModelContext& mc, const ModelInvoker& next) = 0;
};

// Every step, after the model chain succeeded. Stage "after_model".
class AfterModelHook {
 public:
  virtual ~AfterModelHook() = default;
  virtual platform::Status AfterModel(const Context& ctx, ModelContext& mc) = 0;
};

// Every tool call, right after its tool_start and before any tool of the step
// runs. Stage "tool_exec".
class BeforeToolHook {
 public:
  virtual ~BeforeToolHook() = default;
  virtual platform::Status BeforeTool(const Context& ctx, ToolContext& tc) = 0;
};

// Wraps one tool call, in the call's own task; `ctx` is the step's tool-group
// context, which ends when another call of the step fails and when all calls
// have returned. Stage "tool_exec".
class ToolInterceptor {
 public:
  virtual ~ToolInterceptor() = default;
  virtual platform::Status WrapTool(const Context& ctx, ToolContext& tc, const ToolInvoker& next) = 0;
};

// Every tool call, in call order, after all tools of the step have ended;
// may change the result before it is committed. Stage "tool_commit".
class AfterToolHook {
 public:
  virtual ~AfterToolHook() = default;
  virtual platform::Status AfterTool(const Context& ctx, ToolContext& tc) = 0;
};

// Every step that reaches its end, before iteration_end. Stage "step_end".
class StepEndHook {
 public:
  virtual ~StepEndHook() = default;
  virtual platform::Status OnStepEnd(const Context& ctx, StepContext& sc) = 0;
};

// Once per run: at its normal end under the error policy (stage "run_end"),
// or at its failure without the policy (errors are then ignored). `result`
// holds the run's status, usage and error at that moment.
class RunEndHook {
 public:
  virtual ~RunEndHook() = default;
  virtual platform::Status OnRunEnd(const Context& ctx, RunContext& rc, const core::RunResult& result) = 0;
};

// Sees every event that passes the run's emitter, after the event's type
// hooks and before it is queued, under the emitter's lock. An error fails the
// emission (and the stage that emitted); it is not run under the policy.
class EventObserver {
 public:
  virtual ~EventObserver() = default;
  virtual platform::Status OnEvent(const Context& ctx, RunContext& rc, const event::EventPtr& event) = 0;
};

// Asked, in list order, whenever a hook or chain call fails. A decision with
// an empty action means no opinion; the last policy that answers with an
// action wins. An error returned here fails the stage in place of `err`.
class ErrorPolicy {
 public:
  virtual ~ErrorPolicy() = default;
  virtual platform::Result<Decision> HandleError(const Context& ctx, const ErrorContext& ec,
                                                 const platform::Error& err) = 0;
};

}  // namespace kelvar::runtime

#endif  // KELVAR_RUNTIME_MIDDLEWARE_H_
