// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The context manager ("context_manager"): keeps the conversation that the
// model sees within the model's context window, and tool output within
// bounds. First in the chain, so the outermost model interceptor:
//   * every model call sees a repaired copy of the run's messages
//     (repair.h) under the run's system prompt;
//   * before the call, a request whose estimate reaches the threshold is
//     compacted by summary (proactive; failures only count, and after
//     cfg.max_compact_failures of them the run stops trying);
//   * a call that fails because the context is too long is announced with a
//     "context-overflow" event, compacted (by summary, else by dropping the
//     oldest messages) and made again, up to cfg.max_overflow_retries times;
//   * after each tool call, long results are cut to a preview, or made to
//     fit by the tool that offered to (tool_results.h, kelvar/tool/result_refit.h).
//
// Example:
//
//   auto cm = std::make_shared<Middleware>(Config{.llm = client});  // defaults for the rest
//   agent_middlewares.push_back(cm);
//
// Threads: one object serves every run of its agent at once; it holds only
// its immutable settings, and keeps per-run counters in the run store.
// WrapModel and AfterTool run on the run's producer task.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_MIDDLEWARE_H_

#include <string>
#include <string_view>

#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/runtime/middleware.h"
#include "platform/error.h"

namespace kelvar::middleware::context_manager {

inline constexpr std::string_view kName = "context_manager";

// True when the error's text, lower-cased, tells of a context that is too
// long: it contains "context length", "context window", "maximum context",
// "token limit" or "too many tokens".
bool IsContextOverflow(const platform::Error& error);

class Middleware final : public runtime::Middleware, public runtime::ModelInterceptor, public runtime::AfterToolHook {
 public:
  // Takes the settings normalised (NormalizeConfig); cannot fail.
  explicit Middleware(Config cfg);

  // "context_manager".
  std::string Name() const override;

  // Builds the view, may compact first, calls `next`; on a context overflow
  // compacts and calls again. Returns the call's result, or the last
  // overflow error when no compaction is possible or the renewals are used
  // up. Without `next` it returns success; for a context that belongs to no
  // run it only calls `next`.
  platform::Status WrapModel(const runtime::Context& ctx, runtime::ModelContext& mc,
                             const runtime::ModelInvoker& next) override;

  // Cuts the call's result to bounds (LimitToolResult). Always succeeds.
  platform::Status AfterTool(const runtime::Context& ctx, runtime::ToolContext& tc) override;

  const Config& config() const { return cfg_; }

 private:
  platform::Status RecoverFromOverflow(const runtime::Context& ctx, runtime::ModelContext& mc,
                                       const runtime::ModelInvoker& next, platform::Error overflow) const;

  const Config cfg_;
};

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_MIDDLEWARE_H_
