// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the web tool: the search service's key and base URL, an
// optional HTTP client to take options from, the time limit, the names and
// descriptions the two tools are offered under and the result limits. A name
// or description is replaced only when it is empty (a text of blanks is
// kept); a limit below 1 and a time limit of zero or less take the default.
//
// Example:
//
//   Config effective = WithDefaults(Config{.api_key = key, .base_url = url});
//   effective.search_tool_name;   // "web_search"
//
// Plain values; no locks.

#ifndef KELVAR_MIDDLEWARE_WEB_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_WEB_TOOL_CONFIG_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/client.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::web_tool {

// Settings keys (YAML and JSON) in the comments.
struct Config {
  std::string api_key{};   // "api_key": without a non-blank key the tools answer "not configured"
  std::string base_url{};  // "base_url": blank means the public service
  // Not serialised: a client whose options the search client takes over.
  std::optional<platform::http::Client> http_client{};
  platform::http::Clock::duration timeout{0};  // "timeout": default 30 s
  std::string search_tool_name{};              // "search_tool_name": default "web_search"
  std::string fetch_tool_name{};               // "fetch_tool_name": default "web_fetch"
  std::string search_description{};            // "search_description"
  std::string fetch_description{};             // "fetch_description"
  int64_t default_search_limit = 0;            // "default_search_limit": default 5
  int64_t max_search_limit = 0;                // "max_search_limit": default 10
  // Not serialised: secrets masked in a page's text before its snippet is
  // cut, so that a cut never leaves the start of one in clear; none when
  // null.
  std::shared_ptr<const platform::text::KnownSecrets> output_secrets{};
};

// `cfg` with the defaults described above applied.
Config WithDefaults(Config cfg);

}  // namespace kelvar::middleware::web_tool

#endif  // KELVAR_MIDDLEWARE_WEB_TOOL_CONFIG_H_
