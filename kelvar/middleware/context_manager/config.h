// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the context manager. Every integer below 1 means its default;
// NormalizeConfig applies the defaults and leaves the model and the skip list
// as given. The keys in the comments are the settings' names in configuration
// files.
//
// Example:
//
//   Config cfg = NormalizeConfig(Config{.llm = client});
//   // cfg.context_window_tokens == 128000, CompactionThreshold(cfg) == 115000

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_CONFIG_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kelvar/model/model.h"

namespace kelvar::middleware::context_manager {

inline constexpr int64_t kDefaultContextWindowTokens = 128000;
inline constexpr int64_t kDefaultAutoCompactBufferTokens = 13000;
inline constexpr int64_t kDefaultMaxCompactFailures = 3;
inline constexpr int64_t kDefaultSummaryKeepTokenBudget = 8000;
inline constexpr int64_t kDefaultMinMessagesAfterCompress = 4;
inline constexpr int64_t kDefaultMaxOverflowRetries = 1;
inline constexpr int64_t kDefaultToolResultMaxChars = 50000;
inline constexpr int64_t kDefaultToolResultPreviewSize = 2000;
inline constexpr int64_t kDefaultToolResultTotalBudget = 100000;

struct Config {
  // Writes the summaries; without it no summary is made (overflows then fall
  // back to dropping the oldest messages). Shared, thread-safe.
  model::ModelPtr llm{};
  int64_t context_window_tokens = 0;               // "context_window_tokens": estimated tokens
  int64_t auto_compact_buffer_tokens = 0;          // "auto_compact_buffer_tokens": room kept free below the window
  int64_t max_compact_failures = 0;                // "max_compact_failures": per run, then no proactive compaction
  int64_t summary_keep_token_budget = 0;           // "summary_keep_token_budget": recent tokens kept verbatim
  int64_t min_messages_after_compress = 0;         // "min_messages_after_compress": left by a hard compression
  int64_t max_overflow_retries = 0;                // "max_overflow_retries": renewed calls after an overflow
  int64_t tool_result_max_chars = 0;               // "tool_result_max_chars": characters above which a result is cut
  int64_t tool_result_preview_size = 0;            // "tool_result_preview_size": characters kept in a preview
  int64_t tool_result_total_budget = 0;            // "tool_result_total_budget": bytes of results per step
  std::vector<std::string> truncate_skip_tools{};  // "truncate_skip_tools": results never cut
};

// `cfg` with every integer below 1 replaced by its default.
Config NormalizeConfig(Config cfg);

// The estimate (estimate.h) at which a request is due for compaction:
// the window minus the buffer when that is above 0, else four fifths of the
// window. 115000 with the defaults.
int64_t CompactionThreshold(const Config& cfg);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_CONFIG_H_
