/*
 * Builds the task_tool middleware around one immutable TaskInvoker that holds the defaulted config
 * and the HTTP client. Create settles the config and client once. ConfigureTools then runs on each
 * step and registers a StaticDefinition whose callback forwards every call to that invoker. All
 * definitions share the argument schema built from ToolParameters.
 */
#include "kelvar/middleware/task_tool/middleware.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/tool/http_setup.h"
#include "kelvar/tool/static_definition.h"

namespace kelvar::middleware::task_tool {

std::shared_ptr<Middleware> Middleware::Create(Config cfg) {
  cfg = WithDefaults(std::move(cfg));
  platform::http::Client client = tool::BuildHTTPClient(cfg.client, cfg.timeout);
  // Plain new is used because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<Middleware>(new Middleware(std::make_shared<const TaskInvoker>(std::move(cfg), client)));
}

std::string Middleware::Name() const { return "task_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext&, tool::Registry& tools) {
  // The lambda below holds its own copy, so the invoker stays alive for as long as the registered
  // definition does, even after this middleware is gone.
  std::shared_ptr<const TaskInvoker> invoker = invoker_;
  // Made once: every step makes the definition anew.
  static const auto schema = std::make_shared<const tool::ParametersSchema>(ToolParameters());
  tools.Replace(std::make_shared<tool::StaticDefinition>(
      invoker->config().tool_name, invoker->config().description, schema,
      [invoker](const platform::cancel::Context& ctx, const tool::Request* request)
          -> platform::Result<core::ToolResult> { return invoker->Invoke(ctx, request); }));
  return platform::OkStatus();
}

// "required" makes both members mandatory, and "enum" limits type to the single value "coding".
nlohmann::json ToolParameters() {
  return nlohmann::json{
      {"type", "object"},
      {"properties",
       {{"type",
         {{"type", "string"},
          {"description", "Task type. Currently only 'coding' is supported."},
          {"enum", {"coding"}}}},
        {"prompt",
         {{"type", "string"},
          {"description",
           "Concrete task instructions for the external runner, including goal, constraints, and expected "
           "output."}}}}},
      {"required", {"type", "prompt"}}};
}

}  // namespace kelvar::middleware::task_tool
