// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The memory tool middleware ("memory_tool"): gives the model a long-term
// memory, MEMORY.md in the agent workspace, which it rewrites as a whole,
// searches and reads by line ranges; with `include_archive_history` also the
// current session's archived transcripts, read-only. The three tools are
// registered anew at every step, confined to that run's workspace. (Not the
// conversation kept across turns: that is memory_manager/ over the session
// transcripts of kelvar/memory/.)
//
// Example (how the server's chain builds it):
//
//   auto memory_tool = memory_tool::Middleware::Create({.provider = workspace_files});
//   if (!memory_tool.ok()) return platform::Wrap("memorytool", memory_tool.error());
//   middlewares.push_back(*memory_tool);
//
// Threads: the middleware holds only its settings and provider, both
// immutable; ConfigureTools runs on the run's producer and may serve several
// runs at once.

#ifndef KELVAR_MIDDLEWARE_MEMORY_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_MEMORY_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/middleware/memory_tool/config.h"
#include "kelvar/runtime/middleware.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // The middleware with the defaults applied to `cfg`. Fails with
  // "memorytool: Provider is required" without a provider.
  static platform::Result<std::shared_ptr<Middleware>> Create(Config cfg);

  // "memory_tool".
  std::string Name() const override;

  // Registers the write, search and get tools (in this order, by Replace) over
  // a provider scoped to the run's workspace. Fails the step with
  // "memorytool: step context is required" without a step or run context, or
  // with the error of the workspace directory ("workspace_dir is required"),
  // of the scoped provider, or, with the archive, of the session directory
  // ("session_id is required", ...).
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return cfg_; }

 private:
  explicit Middleware(Config cfg) : cfg_(std::move(cfg)) {}

  const Config cfg_;  // defaults applied; cfg_.provider is never null
};

}  // namespace kelvar::middleware::memory_tool

#endif  // KELVAR_MIDDLEWARE_MEMORY_TOOL_MIDDLEWARE_H_
