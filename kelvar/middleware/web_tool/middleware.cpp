/*
 * Builds the web tool middleware and, at every step, puts its two tools into the registry by
 * handing the stored config and client to MakeTools.
 */
#include "kelvar/middleware/web_tool/middleware.h"

#include <utility>

#include "kelvar/middleware/web_tool/tools.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::web_tool {

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(Config cfg) {
  Config effective = WithDefaults(std::move(cfg));
  std::shared_ptr<const web_search::Client> client;
  // A key of only white space counts as no key. The client then stays null, and both tools still
  // register but answer with the not-configured error.
  if (!platform::text::TrimSpace(effective.api_key).empty()) {
    auto made =
        web_search::Client::Create(effective.api_key, effective.base_url, effective.http_client, effective.timeout);
    if (!made.ok()) return made.error();
    client = std::move(*made);
  }
  return std::shared_ptr<Middleware>(new Middleware(std::move(effective), std::move(client)));
}

std::string Middleware::Name() const { return "web_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext&, tool::Registry& tools) {
  for (tool::DefinitionPtr& definition : MakeTools(cfg_, client_)) tools.Replace(std::move(definition));
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::web_tool
