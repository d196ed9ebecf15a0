/*
 * Wraps each model call of a run. It builds the view, may summarise first when the estimate
 * reaches the threshold, and after an overflow-like error compacts and calls again. Failed
 * summaries are counted in the run store; at the limit only the proactive step stops, while
 * recovery still tries a summary. After each tool call the result is bounded.
 */
#include "kelvar/middleware/context_manager/middleware.h"

#include <array>
#include <memory>
#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/middleware/context_manager/compaction.h"
#include "kelvar/middleware/context_manager/counters.h"
#include "kelvar/middleware/context_manager/estimate.h"
#include "kelvar/middleware/context_manager/tool_results.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::context_manager {

namespace {

// Matched as substrings of the lower-cased text, so they must be written in lower case; "429 Too
// Many Requests" matches none of them.
constexpr std::array<std::string_view, 5> kOverflowPhrases = {"context length", "context window", "maximum context",
                                                              "token limit", "too many tokens"};

void CountFailure(core::LocalStore* store) {
  WriteCounter(store, core::kContextManagerCompactFailuresKey, CompactFailures(store) + 1);
}

}  // namespace

bool IsContextOverflow(const platform::Error& error) {
  const std::string text = platform::text::AsciiLower(error.text());
  for (std::string_view phrase : kOverflowPhrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

Middleware::Middleware(Config cfg) : cfg_(NormalizeConfig(std::move(cfg))) {}

std::string Middleware::Name() const { return std::string(kName); }

platform::Status Middleware::WrapModel(const runtime::Context& ctx, runtime::ModelContext& mc,
                                       const runtime::ModelInvoker& next) {
  if (!next) return {};
  // Without a run there is no run store or messages, so no view is built and no counter is
  // touched; `next` sees the input as given.
  if (mc.step_context == nullptr || mc.step_context->run_context == nullptr) return next(ctx, mc);
  core::LocalStore* store = mc.Run().local.get();

  // Estimating after the view is built measures what the call will actually send: the repaired
  // messages under the run's system prompt.
  ApplyContextView(mc);
  if (cfg_.llm != nullptr && CompactFailures(store) < cfg_.max_compact_failures &&
      EstimateRequestTokens(mc.options.system, mc.input) >= CompactionThreshold(cfg_)) {
    // A failed proactive compaction only counts; the call goes ahead with
    // the view as it stands.
    if (!SummarizeAndCompact(ctx, mc, cfg_, kTriggerProactive).ok()) CountFailure(store);
  }

  platform::Status result = next(ctx, mc);
  if (result.ok() || !IsContextOverflow(result.error())) return result;
  return RecoverFromOverflow(ctx, mc, next, result.error());
}

platform::Status Middleware::RecoverFromOverflow(const runtime::Context& ctx, runtime::ModelContext& mc,
                                                 const runtime::ModelInvoker& next, platform::Error overflow) const {
  runtime::RunContext& run = mc.Run();
  if (run.events != nullptr) {
    // Only an announcement: the recovery goes ahead whether it reached the
    // caller or not.
    (void)run.events->Emit(ctx, std::make_shared<event::ContextOverflowEvent>());
  }
  // Each pass compacts once and renews the call once; with the default of 1, a second overflow is
  // returned as it stands.
  for (int64_t pass = 0; pass < cfg_.max_overflow_retries; ++pass) {
    bool compacted = false;
    if (cfg_.llm != nullptr) {
      compacted = SummarizeAndCompact(ctx, mc, cfg_, kTriggerOverflowRecovery).ok();
      // Recovery ignores the failure limit that stops proactive summaries, but a failed summary
      // here still adds to the count.
      if (!compacted) CountFailure(run.local.get());
    }
    // Hard compression runs only when no summary was made; if it also fails, the latest overflow
    // is returned without calling `next` again.
    if (!compacted && !HardCompress(ctx, mc, cfg_, kTriggerOverflowRecovery).ok()) return overflow;

    platform::Status result = next(ctx, mc);
    if (result.ok() || !IsContextOverflow(result.error())) return result;
    overflow = result.error();
  }
  return overflow;
}

platform::Status Middleware::AfterTool(const runtime::Context&, runtime::ToolContext& tc) {
  if (tc.step_context != nullptr && tc.step_context->run_context != nullptr) LimitToolResult(cfg_, tc);
  return {};
}

}  // namespace kelvar::middleware::context_manager
