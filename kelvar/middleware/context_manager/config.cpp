/*
 * Fills unset limits of a context manager Config with defaults and derives the token threshold for
 * compaction from the window and its buffer.
 */
#include "kelvar/middleware/context_manager/config.h"

namespace kelvar::middleware::context_manager {

namespace {

void Default(int64_t& value, int64_t fallback) {
  // Any value below 1, including 0 from an unset field, is replaced by the fallback.
  if (value < 1) value = fallback;
}

}  // namespace

Config NormalizeConfig(Config cfg) {
  Default(cfg.context_window_tokens, kDefaultContextWindowTokens);
  Default(cfg.auto_compact_buffer_tokens, kDefaultAutoCompactBufferTokens);
  Default(cfg.max_compact_failures, kDefaultMaxCompactFailures);
  Default(cfg.summary_keep_token_budget, kDefaultSummaryKeepTokenBudget);
  Default(cfg.min_messages_after_compress, kDefaultMinMessagesAfterCompress);
  Default(cfg.max_overflow_retries, kDefaultMaxOverflowRetries);
  Default(cfg.tool_result_max_chars, kDefaultToolResultMaxChars);
  Default(cfg.tool_result_preview_size, kDefaultToolResultPreviewSize);
  Default(cfg.tool_result_total_budget, kDefaultToolResultTotalBudget);
  return cfg;
}

int64_t CompactionThreshold(const Config& cfg) {
  // The threshold is the window minus the buffer. When the buffer reaches or exceeds the window,
  // 80% of the window is used instead: a window of 1000 with a buffer of 1200 gives 800.
  int64_t threshold = cfg.context_window_tokens - cfg.auto_compact_buffer_tokens;
  if (threshold > 0) return threshold;
  return cfg.context_window_tokens * 4 / 5;
}

}  // namespace kelvar::middleware::context_manager
