/*
 * Normalises model fallback settings: the model list is trimmed and deduplicated, and retry counts
 * and wait bounds of zero or below fall back to the defaults.
 */
#include "kelvar/middleware/model_fallback/config.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace kelvar::middleware::model_fallback {

std::vector<std::string> CompactModels(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string trimmed(platform::text::TrimSpace(name));
    // Repeats are checked after trimming, so " a " and "a" count as one.
    if (trimmed.empty() || std::find(out.begin(), out.end(), trimmed) != out.end()) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

Config NormalizeConfig(Config cfg) {
  cfg.models = CompactModels(cfg.models);
  if (cfg.max_retries <= 0) cfg.max_retries = kDefaultMaxRetries;
  if (cfg.min_wait <= std::chrono::nanoseconds::zero()) cfg.min_wait = kDefaultMinWait;
  if (cfg.max_wait <= std::chrono::nanoseconds::zero()) cfg.max_wait = kDefaultMaxWait;
  return cfg;
}

}  // namespace kelvar::middleware::model_fallback
