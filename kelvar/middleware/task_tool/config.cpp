/*
 * Fills unset task-tool settings with defaults: a text counts as unset when it is blank after
 * trimming, and a duration when it is zero or negative. The API base is normalised but never
 * defaulted, so an empty base stays empty.
 */
#include "kelvar/middleware/task_tool/config.h"

#include <string_view>
#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::task_tool {
namespace {

void DefaultText(std::string& value, std::string_view fallback) {
  if (platform::text::TrimSpace(value).empty()) value = std::string(fallback);
}

void DefaultDuration(Duration& value, Duration fallback) {
  if (value <= Duration::zero()) value = fallback;
}

}  // namespace

Config WithDefaults(Config cfg) {
  DefaultText(cfg.tool_name, "task_tool");
  DefaultText(cfg.description,
              "Submit a complex coding or execution task to an external task runner and wait for the terminal "
              "result.");
  DefaultDuration(cfg.timeout, std::chrono::seconds(30));
  // Spaces and then trailing slashes are removed; for example, " base/ " becomes "base".
  cfg.api_base = platform::text::TrimTrailingSlashes(platform::text::TrimSpace(cfg.api_base));
  DefaultText(cfg.submit_path, "/api/v1/tasks/submit");
  DefaultText(cfg.status_path_format, "/api/v1/tasks/%s");
  // A zero or negative retry count becomes 2.
  if (cfg.submit_max_retries <= 0) cfg.submit_max_retries = 2;
  DefaultDuration(cfg.poll_interval, std::chrono::seconds(2));
  DefaultDuration(cfg.poll_timeout, std::chrono::seconds(900));
  return cfg;
}

}  // namespace kelvar::middleware::task_tool
