// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The media-generation middleware ("multimodel_tool"): offers the model one
// tool, by default also named "multimodel_tool", that creates images, video,
// audio or other files through an outside generation API (invoke.h). With
// no API base the tool is still offered; each call that passes its argument
// checks announces itself and then fails every submission in the HTTP
// client, since the URL has neither scheme nor host.
//
// Example (how the server's chain builds it):
//
//   chain.push_back(multimodel_tool::Middleware::Create(multimodel_tool::Config{.llm = model}));
//
// Threads: immutable after Create; ConfigureTools runs on each run's
// producer and the tool's calls in tool tasks, any number at once.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_MIDDLEWARE_H_

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/middleware/multimodel_tool/config.h"
#include "kelvar/middleware/multimodel_tool/invoke.h"
#include "kelvar/runtime/middleware.h"
#include "kelvar/tool/static_definition.h"

namespace kelvar::middleware::multimodel_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // Applies the defaults and takes `cfg.client` or makes one limited to
  // `cfg.timeout`. Cannot fail.
  static std::shared_ptr<Middleware> Create(Config cfg);

  // "multimodel_tool", whatever the tool is called.
  std::string Name() const override;

  // Puts the tool into `tools` with Replace. Never fails.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return invoker_->config(); }

 private:
  explicit Middleware(std::shared_ptr<const MediaInvoker> invoker);

  const std::shared_ptr<const MediaInvoker> invoker_;
  // Made once: every step makes the definition anew.
  const std::shared_ptr<const tool::ParametersSchema> parameters_;
};

// The tool's argument schema, naming `max_resource_count` as the maximum.
nlohmann::json ToolParameters(int64_t max_resource_count);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_MIDDLEWARE_H_
