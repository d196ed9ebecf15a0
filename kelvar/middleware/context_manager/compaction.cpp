/*
 * Both strategies pick a cut point in the run's messages, build [summary, repaired tail] with
 * WithSummary, and hand the list to ApplyCompaction. ApplyCompaction swaps the list into
 * run.state.messages, rebuilds the model call's view through ApplyContextView and emits the
 * announcement; if the emission fails, it puts the old list back. SummarizeAndCompact finds its
 * cut with KeepRecentStartIndex and asks cfg.llm for the text, while HardCompress computes its cut
 * arithmetically. The entry points that change state first check HasRun, since the state sits
 * behind the step and run context pointers.
 */
#include "kelvar/middleware/context_manager/compaction.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "kelvar/core/state.h"
#include "kelvar/event/builtin.h"
#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/middleware/context_manager/estimate.h"
#include "kelvar/middleware/context_manager/repair.h"
#include "kelvar/middleware/context_manager/summary.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::context_manager {

namespace {

bool HasRun(const runtime::ModelContext& mc) {
  return mc.step_context != nullptr && mc.step_context->run_context != nullptr;
}

// [summary message, repaired messages...].
std::vector<core::Message> WithSummary(std::string_view summary, std::span<const core::Message> kept) {
  // Repair sees only the kept tail, so an answer whose call fell into the dropped part is removed
  // rather than paired.
  std::vector<core::Message> repaired = RepairToolPairing(kept);
  std::vector<core::Message> out;
  out.reserve(repaired.size() + 1);
  out.push_back(MakeSummaryMessage(summary));
  std::move(repaired.begin(), repaired.end(), std::back_inserter(out));
  return out;
}

}  // namespace

void ApplyContextView(runtime::ModelContext& mc) {
  // Precondition: mc must have a run attached, since this function does not check HasRun itself.
  const core::State& state = mc.Run().state;
  mc.input = RepairToolPairing(state.messages);
  mc.options.system = core::ModelSystemPrompt(&state);
}

size_t KeepRecentStartIndex(std::span<const core::Message> messages, int64_t keep_budget) {
  const size_t n = messages.size();
  if (n == 0) return 0;
  int64_t sum = 0;
  size_t start = 0;
  // Walks from the newest message backwards. The i-- > 0 form lets the unsigned index reach 0
  // without wrapping.
  for (size_t i = n; i-- > 0;) {
    sum += EstimateMessageTokens(messages[i]);
    // The newest message never causes the cut by itself. So [1, 2, 50] with budget 10 skips index
    // 2 and then cuts at 2 once index 1 brings the sum to 52, while a lone oversized message
    // yields 0.
    if (sum > keep_budget && i != n - 1) {
      start = i + 1;
      break;
    }
  }
  // start is still 0 only when the loop never broke, meaning everything fits.
  if (start == 0) return 0;
  // Answers whose calls get summarised go into the summary with them.
  while (start < n && messages[start].role == core::kRoleTool) ++start;
  // If tool answers run to the end, the cut falls back to the last message so one stays verbatim.
  // For example, [big, call, answer a, answer b] with budget 1 cuts at 3, skips to 4, and returns
  // 3.
  return start < n ? start : n - 1;
}

platform::Status ApplyCompaction(const platform::cancel::Context& ctx, runtime::ModelContext& mc,
                                 std::vector<core::Message> messages, std::string_view strategy,
                                 std::string_view trigger, int64_t dropped) {
  if (!HasRun(mc)) return platform::Error("model context is nil");
  runtime::RunContext& run = mc.Run();
  // The count is taken before messages is moved from.
  const auto remaining = static_cast<int64_t>(messages.size());
  // The previous list is held so that a failed emission can restore it.
  std::vector<core::Message> previous = std::exchange(run.state.messages, std::move(messages));
  ApplyContextView(mc);
  if (run.events == nullptr) return {};
  platform::Status emitted = run.events->Emit(
      ctx,
      std::make_shared<event::ContextCompactedEvent>(std::string(strategy), std::string(trigger), dropped, remaining));
  if (emitted.ok()) return {};
  // Rollback mirrors the apply: state first, then the view rebuilt from it, so the model input
  // matches the state again.
  run.state.messages = std::move(previous);
  ApplyContextView(mc);
  return emitted;
}

platform::Status SummarizeAndCompact(const platform::cancel::Context& ctx, runtime::ModelContext& mc, const Config& cfg,
                                     std::string_view trigger) {
  if (!HasRun(mc) || cfg.llm == nullptr) return platform::Error("llm summarizer unavailable");
  runtime::RunContext& run = mc.Run();
  const std::vector<core::Message>& messages = run.state.messages;
  const size_t keep = KeepRecentStartIndex(messages, cfg.summary_keep_token_budget);
  // 0 means everything fits the keep budget, so no model call is made.
  if (keep == 0) return platform::Error("no messages eligible for compaction");

  std::span<const core::Message> all(messages);
  auto summary = SummarizeMessages(ctx, cfg.llm.get(), mc.options, all.first(keep));
  if (!summary.ok()) return summary.error();
  // A whitespace-only reply trims to empty and fails below.
  std::string_view text = platform::text::TrimSpace(*summary);
  if (text.empty()) return platform::Error("empty summary");

  std::vector<core::Message> compacted = WithSummary(text, all.subspan(keep));
  // The counter is reset before the compaction is installed, so it stays 0 even if the emission
  // then fails and the compaction is undone.
  WriteCounter(run.local.get(), core::kContextManagerCompactFailuresKey, 0);
  return ApplyCompaction(ctx, mc, std::move(compacted), kStrategySummarize, trigger, static_cast<int64_t>(keep));
}

platform::Status HardCompress(const platform::cancel::Context& ctx, runtime::ModelContext& mc, const Config& cfg,
                              std::string_view trigger) {
  if (!HasRun(mc)) return platform::Error("model context is nil");
  const std::vector<core::Message>& messages = mc.Run().state.messages;
  const auto n = static_cast<int64_t>(messages.size());
  // m >= n also covers an empty history (n = 0).
  if (cfg.min_messages_after_compress >= n) return platform::Error("too few messages to hard compress");
  // n / 2 caps one compression at half the history. With m = 4, n = 100 drops min(96, 50) = 50,
  // and n = 5 drops min(1, 2) = 1.
  const int64_t dropped = std::min(n - cfg.min_messages_after_compress, n / 2);
  // Reachable only with n = 1 and m below 1, where n / 2 is 0.
  if (dropped < 1) return platform::Error("nothing to compress");

  std::span<const core::Message> all(messages);
  std::string text = "[Emergency compression: dropped " + std::to_string(dropped) + " oldest messages]";
  // The text of any earlier summary among the dropped messages is carried into the note, so it is
  // not lost.
  std::string earlier = CollectContextSummaryText(all.first(static_cast<size_t>(dropped)));
  if (!earlier.empty()) text += "\n" + earlier;

  std::vector<core::Message> compacted = WithSummary(text, all.subspan(static_cast<size_t>(dropped)));
  return ApplyCompaction(ctx, mc, std::move(compacted), kStrategyHardCompress, trigger, dropped);
}

}  // namespace kelvar::middleware::context_manager
