#include "kelvar/middleware/http_tool/middleware.h"

#include <utility>

#include "kelvar/middleware/http_tool/request_tool.h"

namespace kelvar::middleware::http_tool {
namespace {

// The client the tool sends with: the caller's options (or a new client's
// with the time-out), with two rules on redirects added after any of the
// caller's own: headers that may carry credentials stay with the first
// origin, and with allowed hosts every redirect target is held to them.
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
  options.keep_header_across_origins = [previous = options.keep_header_across_origins](std::string_view name) {
    return KeptAcrossOrigins(name) && (!previous || previous(name));
  };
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
