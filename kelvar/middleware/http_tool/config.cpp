/*
 * Fills each empty text or list and each zero-or-negative number of a Config copy with its default
 * and returns it; a tool name or description of blanks is not empty, so it is kept.
 */
#include "kelvar/middleware/http_tool/config.h"

#include <chrono>

namespace kelvar::middleware::http_tool {

Config WithDefaults(Config cfg) {
  if (cfg.tool_name.empty()) cfg.tool_name = "http_request";
  if (cfg.description.empty()) {
    cfg.description =
        "Make an HTTP request to a URL. Supports GET, POST, PUT, PATCH, DELETE. Returns status code, selected "
        "headers, and response body.";
  }
  // A negative time-out counts as unset, just as zero does: -5 s becomes 120 s.
  if (cfg.timeout <= platform::http::Clock::duration::zero()) cfg.timeout = std::chrono::seconds(120);
  if (cfg.allowed_methods.empty()) cfg.allowed_methods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  if (cfg.max_response_body_bytes <= 0) cfg.max_response_body_bytes = 100000;
  if (cfg.max_inline_response_body_len <= 0) cfg.max_inline_response_body_len = 8000;
  if (cfg.max_large_response_preview <= 0) cfg.max_large_response_preview = 2000;
  return cfg;
}

}  // namespace kelvar::middleware::http_tool
