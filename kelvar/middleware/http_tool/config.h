// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the HTTP request tool: its name and description, the client or
// its time limit, headers put on every request (fixed, and computed per
// call), the methods and hosts it may use, and how much of an answer it reads
// and shows. An empty text or list and a number of zero or less take the
// default; a name or description of blanks is kept.
//
// Example:
//
//   Config effective = WithDefaults(Config{.allowed_hosts = {"example.com"}});
//   effective.max_response_body_bytes;   // 100000
//
// Plain values; no locks. A HeaderProvider may be called from several tool
// tasks at once.

#ifndef KELVAR_MIDDLEWARE_HTTP_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_HTTP_TOOL_CONFIG_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::http_tool {

// Headers computed for one call, from its context and request.
using HeaderProvider =
    std::function<std::map<std::string, std::string>(const platform::cancel::Context&, const tool::Request&)>;

// Settings keys (YAML and JSON) in the comments.
struct Config {
  std::string tool_name{};                               // "tool_name": default "http_request"
  std::string description{};                             // "description"
  std::optional<platform::http::Client> client{};        // not serialised
  platform::http::Clock::duration timeout{0};            // "timeout": default 120 s (for a new client)
  std::map<std::string, std::string> default_headers{};  // "default_headers"
  HeaderProvider header_provider{};                      // not serialised
  std::vector<std::string> allowed_methods{};            // "allowed_methods": default GET POST PUT PATCH DELETE
  std::vector<std::string> allowed_hosts{};              // "allowed_hosts": empty means any host
  int64_t max_response_body_bytes = 0;                   // "max_response_body_bytes": default 100000
  int64_t max_inline_response_body_len = 0;              // "max_inline_response_body_len": default 8000
  int64_t max_large_response_preview = 0;                // "max_large_response_preview": default 2000
  // Not serialised: secrets masked in a body before it is cut to its
  // preview, so that a cut never leaves the start of one in clear; none
  // when null.
  std::shared_ptr<const platform::text::KnownSecrets> output_secrets{};
};

Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::http_tool

#endif  // KELVAR_MIDDLEWARE_HTTP_TOOL_CONFIG_H_
