#include "kelvar/middleware/context_manager/tool_results.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "kelvar/core/local_store.h"
#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/tool/result_refit.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::context_manager {

namespace {

using platform::text::TrimSpace;

constexpr std::string_view kPreviewHeader = "[Tool result truncated; full content was not persisted]\n\nPreview:\n";

bool Skipped(const Config& cfg, std::string_view name) {
  name = TrimSpace(name);
  if (name.empty()) return false;
  return std::find(cfg.truncate_skip_tools.begin(), cfg.truncate_skip_tools.end(), name) !=
         cfg.truncate_skip_tools.end();
}

}  // namespace

std::string TruncatedToolPreview(std::string_view text, int64_t preview_size) {
  std::string out(kPreviewHeader);
  if (preview_size < 1) return out;
  std::string_view head = platform::text::TruncateRunes(text, static_cast<size_t>(preview_size));
  out += head;
  if (head.size() < text.size()) out += "\n...[truncated]";
  return out;
}

void LimitToolResult(const Config& cfg, runtime::ToolContext& tc) {
  if (!tc.result || TrimSpace(tc.result->result).empty()) return;
  core::ToolResult& result = *tc.result;
  if (Skipped(cfg, result.name) || Skipped(cfg, tc.call.name)) return;

  core::LocalStore* store = tc.Run().local.get();
  const int64_t step = tc.Step().step.index;
  const int64_t used = ReadCounter(store, core::kContextManagerToolBudgetStepKey) == step
                           ? ReadCounter(store, core::kContextManagerToolBudgetUsedKey)
                           : 0;

  std::string text = std::move(result.result);
  auto chars = static_cast<int64_t>(platform::text::RuneCount(text));
  const bool over =
      chars > cfg.tool_result_max_chars || used + static_cast<int64_t>(text.size()) > cfg.tool_result_total_budget;
  std::shared_ptr<tool::RefitBoard> board = tool::RefitBoard::Find(store);
  // An answer that handed something out would lose it to a preview: its
  // tool makes it fit the room left instead (bytes never fewer than
  // characters, so it fits both limits), and gives back the rest. What a
  // refit gave back goes to the model before what later answers of the step
  // took, so those are refitted too, over a limit or not.
  bool refitted = false;
  if (board && (over || board->Taken(step))) {
    std::optional<tool::Refit> refit = board->Take(step, tc.call.id, text);
    if (refit) {
      const int64_t room =
          std::max<int64_t>(0, std::min(cfg.tool_result_max_chars, cfg.tool_result_total_budget - used));
      text = (*refit)(static_cast<size_t>(room));
      chars = static_cast<int64_t>(platform::text::RuneCount(text));
      refitted = true;
    }
  }
  const int64_t original_chars = chars;
  bool truncated = false;
  bool budget_truncated = false;
  // A refitted answer lost nothing: what it left out waits for a later call.
  // It passes the room only when what it says besides the handed-out part
  // does not fit, and a preview would then cut that short and claim a loss.
  if (!refitted && original_chars > cfg.tool_result_max_chars) {
    text = TruncatedToolPreview(text, cfg.tool_result_preview_size);
    truncated = true;
  } else if (!refitted && used + static_cast<int64_t>(text.size()) > cfg.tool_result_total_budget) {
    text = TruncatedToolPreview(text, cfg.tool_result_preview_size);
    truncated = budget_truncated = true;
  }

  const auto stored_bytes = static_cast<int64_t>(text.size());
  result.result = std::move(text);
  if (!result.metadata.is_object()) result.metadata = nlohmann::json::object();
  result.metadata["context_truncated"] = truncated;
  result.metadata["context_original_size"] = original_chars;
  result.metadata["context_budget_truncated"] = budget_truncated;

  WriteCounter(store, core::kContextManagerToolBudgetStepKey, step);
  WriteCounter(store, core::kContextManagerToolBudgetUsedKey, used + stored_bytes);
}

}  // namespace kelvar::middleware::context_manager
