// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The HTTP tool middleware ("http_tool"): offers the model http_request at
// every step (request_tool.h tells what a call does).
//
// Example (how the server's chain builds it):
//
//   middlewares.push_back(http_tool::Middleware::Create({}));   // any host, 120 s
//
// Threads: immutable after Create; the client is shared by every concurrent
// call of every run.

#ifndef KELVAR_MIDDLEWARE_HTTP_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_HTTP_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/middleware/http_tool/config.h"
#include "kelvar/runtime/middleware.h"
#include "platform/http/client.h"

namespace kelvar::middleware::http_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // Never fails: the settings get their defaults, and the client has the
  // given one's options or is limited to cfg.timeout per exchange. A redirect
  // to another origin carries only the headers that never carry credentials
  // (platform/http/origin_headers.h); with allowed hosts, every redirect
  // target is held to the same rule.
  static std::shared_ptr<Middleware> Create(Config cfg);

  // "http_tool".
  std::string Name() const override;

  // Registers the tool by Replace. Never fails.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return cfg_; }

 private:
  Middleware(Config cfg, platform::http::Client client) : cfg_(std::move(cfg)), client_(std::move(client)) {}

  const Config cfg_;  // defaults applied
  const platform::http::Client client_;
};

}  // namespace kelvar::middleware::http_tool

#endif  // KELVAR_MIDDLEWARE_HTTP_TOOL_MIDDLEWARE_H_
