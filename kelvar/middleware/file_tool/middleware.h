// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The file tool middleware ("file_tool"): gives the model five tools over the
// agent's workspace (read, write, edit, list and grep), registered anew at
// every step and confined to that run's workspace directory, so no path the
// model gives can leave it.
//
// Example (how the server's chain builds it):
//
//   auto file_tool = file_tool::Middleware::Create({.provider = workspace_files});
//   if (!file_tool.ok()) return platform::Wrap("filetool", file_tool.error());
//   middlewares.push_back(*file_tool);
//
// Threads: the middleware holds only its settings and provider, both
// immutable; ConfigureTools runs on the run's producer and may serve several
// runs at once.

#ifndef KELVAR_MIDDLEWARE_FILE_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_FILE_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/middleware/file_tool/config.h"
#include "kelvar/runtime/middleware.h"
#include "platform/result.h"

namespace kelvar::middleware::file_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // The middleware with the defaults applied to `cfg`. Fails with
  // "filetool: Provider is required" without a provider.
  static platform::Result<std::shared_ptr<Middleware>> Create(Config cfg);

  // "file_tool".
  std::string Name() const override;

  // Registers file_read, file_write, file_edit, file_list and file_grep (in
  // this order, by Replace) over a provider scoped to the run's workspace.
  // Fails the step with "filetool: step context is required" without a run
  // context, or with the unchanged error of the workspace directory ("run
  // context is required", "workspace_dir is required") or of the scoped
  // provider.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return cfg_; }

 private:
  explicit Middleware(Config cfg) : cfg_(std::move(cfg)) {}

  const Config cfg_;  // defaults applied; cfg_.provider is never null
};

}  // namespace kelvar::middleware::file_tool

#endif  // KELVAR_MIDDLEWARE_FILE_TOOL_MIDDLEWARE_H_
