/*
 * Applies the shell tool's defaults to a Config in one pass and returns the adjusted copy; the
 * pattern lists and the guard flags pass through untouched.
 */
#include "kelvar/middleware/shell_tool/config.h"

#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {

using platform::text::TrimSpace;

Config Normalize(Config cfg) {
  if (TrimSpace(cfg.tool_name).empty()) cfg.tool_name = std::string(kDefaultToolName);
  if (TrimSpace(cfg.description).empty()) cfg.description = std::string(kDefaultDescription);
  if (cfg.timeout <= std::chrono::nanoseconds::zero()) cfg.timeout = kDefaultTimeout;
  // The cap runs after the zero check, so a zero or negative time-out first becomes 120 s and only
  // an over-long one is cut to kMaxTimeout.
  if (cfg.timeout > kMaxTimeout) cfg.timeout = kMaxTimeout;
  if (cfg.max_output_bytes < 1) cfg.max_output_bytes = kDefaultMaxOutputBytes;
  if (cfg.max_session_output_bytes < 1) cfg.max_session_output_bytes = kDefaultMaxSessionOutputBytes;
  cfg.shell_path = std::string(TrimSpace(cfg.shell_path));
  std::vector<std::string> args;
  for (const std::string& arg : cfg.shell_args) {
    std::string_view trimmed = TrimSpace(arg);
    if (!trimmed.empty()) args.emplace_back(trimmed);
  }
  // A list of only blank entries ends up empty here too, so it also falls back to ["-c"].
  if (args.empty()) args = {"-c"};
  cfg.shell_args = std::move(args);
  return cfg;
}

}  // namespace kelvar::middleware::shell_tool
