// -----------------------------------------------------------------------------
// File: tool_results.h
// -----------------------------------------------------------------------------
//
// Keeps tool output within bounds before it enters the conversation: a result
// longer than cfg.tool_result_max_chars characters, or one that would take
// the step's results past cfg.tool_result_total_budget bytes, is replaced by
// a preview of its beginning. The full text is not kept anywhere; a tool
// that would lose what its answer handed out offers a refit instead
// (kelvar/tool/result_refit.h).
//
// Example (an after-tool hook, called in call order):
//
//   LimitToolResult(cfg, tc);
//   // tc.result->metadata["context_truncated"] tells whether it was cut
//
// The step's budget lives in the run store (counters.h); after-tool hooks run
// one at a time on the producer, so it needs no lock beyond the store's own.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_TOOL_RESULTS_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_TOOL_RESULTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/runtime/contexts.h"

namespace kelvar::middleware::context_manager {

// The header "[Tool result truncated; full content was not persisted]\n\n
// Preview:\n", then the first `preview_size` characters of `text` followed by
// "\n...[truncated]" when it has more, or the whole text when it has not. A
// preview size below 1 gives the header alone. Characters are code points;
// an invalid byte counts as one.
std::string TruncatedToolPreview(std::string_view text, int64_t preview_size);

// Applies the limits to the call's result. Nothing happens without a result,
// for a blank result text, or when the result's or the call's tool name
// (trimmed, not empty) is listed in cfg.truncate_skip_tools. A result over a
// limit for which its tool offered a refit (kelvar/tool/result_refit.h) is refitted to
// the room left (the per-result limit or what is left of the step's budget,
// the smaller) and stands for the original from then on; so is every later
// result of the step with an offer, over a limit or not, once one has been
// (what a refit gives back must reach the model before what later answers
// took). A refitted result is never cut to a preview, as it lost nothing:
// it passes the room only when what it says besides the handed-out part
// does not fit (a read's status and note). Any other result over a limit
// becomes the preview. The metadata (made an object when it is not one)
// gets "context_truncated", "context_original_size" (characters of the
// original, the refitted text for a refitted result) and
// "context_budget_truncated"; the stored text's bytes are added to the
// step's budget.
void LimitToolResult(const Config& cfg, runtime::ToolContext& tc);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_TOOL_RESULTS_H_
