/*
 * Fills in a memory tool configuration: each blank name or description gets its default, and the
 * search result count and the context lines are raised when below 1. Which descriptions are
 * defaulted depends on whether the archive is included.
 */
#include "kelvar/middleware/memory_tool/config.h"

#include <utility>

#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_tool {
namespace {

void DefaultText(std::string& value, std::string_view fallback) {
  // A value of only whitespace counts as blank; a non-blank value is kept with its spaces.
  if (platform::text::TrimSpace(value).empty()) value = std::string(fallback);
}

}  // namespace

Config WithDefaults(Config cfg) {
  DefaultText(cfg.write_tool_name, "memory_write");
  DefaultText(cfg.search_tool_name, "memory_search");
  DefaultText(cfg.get_tool_name, "memory_get");
  DefaultText(cfg.write_description,
              "Rewrite MEMORY.md with updated long-term memory. This is the only writable memory source.");
  if (cfg.include_archive_history) {
    DefaultText(cfg.search_description,
                "Search current agent memory across MEMORY.md and the current session archive under "
                "session/{session_id}/archive/*.jsonl.");
    DefaultText(cfg.get_description,
                "Read MEMORY.md or a current-session archive file. Archive transcripts are read-only.");
  } else {
    DefaultText(cfg.search_description, "Search current agent memory in MEMORY.md.");
    DefaultText(cfg.get_description, "Read MEMORY.md.");
  }
  // For example, 0 or -3 results both become 6.
  if (cfg.default_max_results < 1) cfg.default_max_results = 6;
  if (cfg.context_lines < 1) cfg.context_lines = 1;
  return cfg;
}

}  // namespace kelvar::middleware::memory_tool
