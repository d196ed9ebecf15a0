// -----------------------------------------------------------------------------
// File: compaction.h
// -----------------------------------------------------------------------------
//
// How the context manager shortens a run's conversation. A compaction
// replaces the run's `state.messages` by a summary message followed by the
// kept recent messages (repaired, repair.h), rebuilds the model call's view
// of the conversation, and announces itself with a "context_compacted" event.
// Two strategies:
//   * summary compaction: a model summarises everything before the recent
//     messages that fit into the keep budget;
//   * hard compression: the oldest messages are dropped, without a model,
//     and a note (plus any earlier summary among them) takes their place.
// When the event cannot be emitted (the memory manager failed to rewrite the
// session file while observing it) the compaction is undone, so the stored
// transcript and the run's state never disagree.
//
// Example:
//
//   ApplyContextView(mc);
//   if (auto st = SummarizeAndCompact(ctx, mc, cfg, kTriggerProactive); !st.ok()) ...count a failure...
//
// All functions run on the run's producer task inside the model stage; they
// change the run's state and the model context, and emit through the run's
// emitter (never from an observer).

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COMPACTION_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COMPACTION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kelvar/core/message.h"
#include "kelvar/middleware/context_manager/config.h"
#include "kelvar/runtime/contexts.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::middleware::context_manager {

inline constexpr std::string_view kStrategySummarize = "summarize_and_compact";
inline constexpr std::string_view kStrategyHardCompress = "hard_compress";
inline constexpr std::string_view kTriggerProactive = "proactive";
inline constexpr std::string_view kTriggerOverflowRecovery = "overflow_recovery";

// Sets the call's input to the repaired run conversation (a list of its own,
// sharing the message records) and its system prompt to the run state's
// model system prompt, replacing what earlier hooks put there.
void ApplyContextView(runtime::ModelContext& mc);

// Where the recent messages kept verbatim by a summary compaction start:
// walking back from the last message and summing message estimates, the
// first message (other than the last) that takes the sum above `keep_budget`
// is the last one summarised; leading "tool" messages of the kept part are
// summarised too (but the last message is always kept). 0 when everything
// fits: nothing to summarise.
size_t KeepRecentStartIndex(std::span<const core::Message> messages, int64_t keep_budget);

// Installs `messages` as the run's conversation, rebuilds the view, and
// emits "context_compacted" {strategy, trigger, dropped, remaining =
// messages.size()} when the run has an emitter. A failed emission puts the
// previous conversation and view back and returns the emission's error.
platform::Status ApplyCompaction(const platform::cancel::Context& ctx, runtime::ModelContext& mc,
                                 std::vector<core::Message> messages, std::string_view strategy,
                                 std::string_view trigger, int64_t dropped);

// Summarises the messages before KeepRecentStartIndex with cfg.llm and
// installs [summary, repaired kept messages...]; on success the run's failure
// count is reset to 0 before the compaction is applied. Errors: "llm
// summarizer unavailable" (no model), "no messages eligible for compaction",
// the summary call's error unchanged, "empty summary", or the emission's.
platform::Status SummarizeAndCompact(const platform::cancel::Context& ctx, runtime::ModelContext& mc, const Config& cfg,
                                     std::string_view trigger);

// Drops the d = min(n - m, n / 2) oldest of n messages (m =
// cfg.min_messages_after_compress) and installs [note summary, repaired rest
// ...]; the failure count is not touched. Errors: "too few messages to hard
// compress" (m >= n), "nothing to compress" (d < 1), or the emission's.
platform::Status HardCompress(const platform::cancel::Context& ctx, runtime::ModelContext& mc, const Config& cfg,
                              std::string_view trigger);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_COMPACTION_H_
