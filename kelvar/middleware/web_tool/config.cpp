/*
 * Fills the unset fields of a web tool Config with defaults and returns the updated copy.
 */
#include "kelvar/middleware/web_tool/config.h"

#include <chrono>
#include <string_view>

namespace kelvar::middleware::web_tool {
namespace {

void DefaultIfEmpty(std::string& value, std::string_view fallback) {
  // Only an exactly empty string is replaced; " " is kept.
  if (value.empty()) value = std::string(fallback);
}

}  // namespace

Config WithDefaults(Config cfg) {
  // Zero, which is the field's initial value, and any negative duration both become 30 seconds.
  if (cfg.timeout <= platform::http::Clock::duration::zero()) cfg.timeout = std::chrono::seconds(30);
  DefaultIfEmpty(cfg.search_tool_name, "web_search");
  DefaultIfEmpty(cfg.fetch_tool_name, "web_fetch");
  DefaultIfEmpty(cfg.search_description,
                 "Search the web for up-to-date information. Returns titles, URLs, descriptions, and page content "
                 "snippets.");
  DefaultIfEmpty(cfg.fetch_description,
                 "Fetch and extract readable content from a URL, returned as markdown. Prefer web_search when you "
                 "don't know the exact URL.");
  // Each limit below 1, including the initial 0, takes its own default independently.
  if (cfg.default_search_limit < 1) cfg.default_search_limit = 5;
  if (cfg.max_search_limit < 1) cfg.max_search_limit = 10;
  return cfg;
}

}  // namespace kelvar::middleware::web_tool
