/*
 * Builds the media-generation middleware around one shared, immutable MediaInvoker and registers a
 * single tool whose calls are forwarded to it. Create fills in defaults, builds an HTTP client
 * from cfg.client and cfg.timeout, and hands both to the invoker. The constructor then builds the
 * argument schema once, from the configured maximum resource count. ConfigureTools runs per step
 * and places a fresh StaticDefinition in the registry; each definition shares that schema and
 * holds the invoker by shared pointer.
 */
#include "kelvar/middleware/multimodel_tool/middleware.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/tool/http_setup.h"
#include "kelvar/tool/static_definition.h"

namespace kelvar::middleware::multimodel_tool {

std::shared_ptr<Middleware> Middleware::Create(Config cfg) {
  // Defaults are applied first, so the client below is built from the defaulted client and
  // timeout.
  cfg = WithDefaults(std::move(cfg));
  platform::http::Client client = tool::BuildHTTPClient(cfg.client, cfg.timeout);
  // Plain new is needed because the constructor is private and std::make_shared cannot reach it.
  return std::shared_ptr<Middleware>(new Middleware(std::make_shared<const MediaInvoker>(std::move(cfg), client)));
}

Middleware::Middleware(std::shared_ptr<const MediaInvoker> invoker)
    : invoker_(std::move(invoker)),
      parameters_(
          std::make_shared<const tool::ParametersSchema>(ToolParameters(invoker_->config().max_resource_count))) {}

std::string Middleware::Name() const { return "multimodel_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext&, tool::Registry& tools) {
  // The lambda captures this copy, so the tool keeps the invoker alive even after the middleware
  // is gone.
  std::shared_ptr<const MediaInvoker> invoker = invoker_;
  const Config& cfg = invoker->config();
  tools.Replace(std::make_shared<tool::StaticDefinition>(
      cfg.tool_name, cfg.description, parameters_,
      [invoker](const platform::cancel::Context& ctx, const tool::Request* request)
          -> platform::Result<core::ToolResult> { return invoker->Invoke(ctx, request); }));
  return platform::OkStatus();
}

// The maximum appears only in resource_number's description text; for example, 4 gives "... Max
// 4.". Only model and params are listed as required.
nlohmann::json ToolParameters(int64_t max_resource_count) {
  return nlohmann::json{
      {"type", "object"},
      {"properties",
       {{"model", {{"type", "string"}, {"description", "Model identifier (for example nano_banana_pro or kling_v2)."}}},
        {"params",
         {{"type", "object"},
          {"description",
           "Model-specific generation parameters such as prompt, image_urls, duration, or aspect_ratio. If the "
           "model supports a batch/count parameter, keep it at 1 and use resource_number instead."}}},
        {"resource_number",
         {{"type", "integer"},
          {"description", "How many resources to generate in this call. Defaults to 1. Max " +
                              std::to_string(max_resource_count) + "."}}}}},
      {"required", {"model", "params"}}};
}

}  // namespace kelvar::middleware::multimodel_tool
