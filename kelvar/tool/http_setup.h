// -----------------------------------------------------------------------------
// File: http_setup.h
// -----------------------------------------------------------------------------
//
// HTTP helpers shared by the tools that call outside services: putting a
// header map on a request and choosing the client a tool uses.
//
// Example:
//
//   platform::http::Request req{.method = "POST", .url = JoinURL(base, "jobs")};
//   if (auto s = ApplyHeaders(&req, cfg.default_headers); !s.ok()) return s.error();
//   platform::http::Client client = BuildHTTPClient(cfg.http_client, std::chrono::seconds(120));

#ifndef KELVAR_TOOL_HTTP_SETUP_H_
#define KELVAR_TOOL_HTTP_SETUP_H_

#include <map>
#include <optional>
#include <string>

#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::tool {

// Sets, for every entry whose key and value are both non-blank after
// trimming, the header named by the canonical form of the trimmed key
// ("content-type" -> "Content-Type") to the trimmed value, replacing earlier
// values. Entries with a blank key or value are skipped. A name that is not an
// HTTP token or a value holding CR, LF or another control character is
// refused: nothing is applied and the error of ValidateHeader is returned, so
// no header can be smuggled into the request.
platform::Status ApplyHeaders(platform::http::Request* request, const std::map<std::string, std::string>& headers);

// `client` when given; otherwise a new client whose whole-request limit is
// `timeout` (zero or less: no limit).
platform::http::Client BuildHTTPClient(const std::optional<platform::http::Client>& client,
                                       platform::http::Clock::duration timeout);

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_HTTP_SETUP_H_
