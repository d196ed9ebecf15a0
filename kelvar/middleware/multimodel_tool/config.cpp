/*
 * WithDefaults takes its settings by value and returns a copy. Blank texts and zero or negative
 * counts and durations are replaced by fixed defaults, and the three service texts are trimmed.
 * Nothing is validated beyond that.
 */
#include "kelvar/middleware/multimodel_tool/config.h"

#include <string_view>
#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::multimodel_tool {
namespace {

// A whitespace-only text counts as blank. A non-blank text is kept exactly as given, surrounding
// spaces included.
void DefaultText(std::string& value, std::string_view fallback) {
  if (platform::text::TrimSpace(value).empty()) value = std::string(fallback);
}

}  // namespace

Config WithDefaults(Config cfg) {
  DefaultText(cfg.tool_name, "multimodel_tool");
  DefaultText(cfg.description,
              "Generate images, video, audio, or other multimodal content. Requires a valid model identifier and "
              "a model-specific params object. Use top-level resource_number to control how many resources to "
              "create in this call.");
  if (cfg.timeout <= Duration::zero()) cfg.timeout = std::chrono::seconds(900);
  cfg.api_base = platform::text::TrimTrailingSlashes(platform::text::TrimSpace(cfg.api_base));
  cfg.service_account = std::string(platform::text::TrimSpace(cfg.service_account));
  cfg.project = std::string(platform::text::TrimSpace(cfg.project));
  // Zero or negative values fall back: 300 polls, a 2 s interval and at most 10 resources.
  if (cfg.poll_max <= 0) cfg.poll_max = 300;
  if (cfg.poll_interval <= Duration::zero()) cfg.poll_interval = std::chrono::seconds(2);
  if (cfg.max_resource_count <= 0) cfg.max_resource_count = 10;
  return cfg;
}

}  // namespace kelvar::middleware::multimodel_tool
