#include "kelvar/middleware/http_tool/middleware.h"

#include <utility>

#include "kelvar/middleware/http_tool/request_tool.h"

namespace kelvar::middleware::http_tool {
namespace {

// The client the tool sends with: the caller's options (or a new client's
// with the time-out), with allowed hosts holding every redirect target to
// them after any check of the caller's own. Headers that may carry
// credentials stay with the first origin in every client.
platform::http::Client MakeClient(const Config& cfg) {
  platform::http::ClientOptions options =
      cfg.client ? cfg.client->options() : platform::http::ClientOptions{.timeout = cfg.timeout};
  if (!cfg.allowed_hosts.empty()) {
    options.check_redirect = [hosts = cfg.allowed_hosts,
                              previous = options.check_redirect](const platform::http::Url& next) -> platform::Status {
      if (previous) PLATFORM_RETURN_IF_ERROR(previous(next));
      if (!AllowedHost(next.host, hosts)) return platform::Error("host not allowed: " + next.host);
      return platform::OkStatus();
    };
  }
  return platform::http::Client(std::move(options));
}

}  // namespace

std::shared_ptr<Middleware> Middleware::Create(Config cfg) {
  Config effective = WithDefaults(std::move(cfg));
  platform::http::Client client = MakeClient(effective);
  return std::shared_ptr<Middleware>(new Middleware(std::move(effective), std::move(client)));
}

std::string Middleware::Name() const { return "http_tool"; }

platform::Status Middleware::ConfigureTools(const runtime::Context&, runtime::StepContext&, tool::Registry& tools) {
  tools.Replace(MakeTool(cfg_, client_));
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::http_tool
