// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The web tool middleware ("web_tool"): lets the model search the web
// (web_search) and read one page as Markdown (web_fetch) through the outside
// search and scrape service. Both tools are registered at every step; without
// a non-blank key they are still offered and every call answers
// "<tool>: firecrawl client is not configured".
//
// Example (how the server's chain builds it):
//
//   auto web = web_tool::Middleware::Create({.api_key = params.web_search_key,
//                                            .base_url = params.web_search_url});
//   if (web.ok()) middlewares.push_back(*web);
//
// Threads: immutable after Create; the search client is shared by every
// concurrent call, each of which sends its own request under its own context.

#ifndef KELVAR_MIDDLEWARE_WEB_TOOL_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_WEB_TOOL_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "kelvar/middleware/web_tool/config.h"
#include "kelvar/runtime/middleware.h"
#include "kelvar/web_search/client.h"
#include "platform/result.h"

namespace kelvar::middleware::web_tool {

class Middleware final : public runtime::Middleware, public runtime::ToolConfigurer {
 public:
  // The middleware with the defaults applied; with a non-blank key it makes
  // the search client and returns that client's error, if any.
  static platform::Result<std::shared_ptr<Middleware>> Create(Config cfg);

  // "web_tool".
  std::string Name() const override;

  // Registers the search tool, then the fetch tool, by Replace. Never fails.
  platform::Status ConfigureTools(const runtime::Context& ctx, runtime::StepContext& sc,
                                  tool::Registry& tools) override;

  const Config& config() const { return cfg_; }

 private:
  Middleware(Config cfg, std::shared_ptr<const web_search::Client> client)
      : cfg_(std::move(cfg)), client_(std::move(client)) {}

  const Config cfg_;                                        // defaults applied
  const std::shared_ptr<const web_search::Client> client_;  // null without a key
};

}  // namespace kelvar::middleware::web_tool

#endif  // KELVAR_MIDDLEWARE_WEB_TOOL_MIDDLEWARE_H_
