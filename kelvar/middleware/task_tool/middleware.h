// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The task tool middleware ("task_tool"): offers the model one tool, by
// default also named "task_tool", that hands a coding task to an outside
// task runner and waits for its terminal result (invoke.h). Without an API
// base the tool is still offered, and every call answers "task_tool:
// APIBase is required".
//
// Example (how the server's chain builds it):
//
//   chain.push_back(task_tool::Middleware::Create(task_tool::Config{}));
//
// Threads: immutable after Create; ConfigureTools runs on each run's
// producer and the tool's calls in tool tasks, any number at once.

#ifndef KELVAR_MIDDLEWARE_TASK_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_TASK_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/middleware/task_tool/config.h"
#include "kelvar/middleware/task_tool/invoke.h"
#include "kelvar/runtime/middleware.h"

namespace kelvar::middleware::task_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // Applies the defaults and takes `cfg.client` or makes one limited to
  // `cfg.timeout`. Cannot fail.
  static std::shared_ptr<Middleware> Create(Config cfg);

  // "task_tool", whatever the tool is called.
  std::string Name() const override;

  // Puts the tool into `tools` with Replace. Never fails.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return invoker_->config(); }

 private:
  explicit Middleware(std::shared_ptr<const TaskInvoker> invoker) : invoker_(std::move(invoker)) {}

  const std::shared_ptr<const TaskInvoker> invoker_;
};

// The tool's argument schema, written out by hand.
nlohmann::json ToolParameters();

}  // namespace kelvar::middleware::task_tool

#endif  // KELVAR_MIDDLEWARE_TASK_TOOL_MIDDLEWARE_H_
