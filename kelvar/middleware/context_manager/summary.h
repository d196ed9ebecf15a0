// -----------------------------------------------------------------------------
// File: summary.h
// -----------------------------------------------------------------------------
//
// The conversation summary of a compaction: the prompt that asks a model for
// it, the call that writes it, and the system message that carries it at the
// head of the compacted conversation.
//
// Example:
//
//   auto summary = SummarizeMessages(ctx, cfg.llm.get(), mc.options, older);
//   if (!summary.ok()) return summary.error();
//   messages.insert(messages.begin(), MakeSummaryMessage(*summary));
//
// Pure functions apart from the model call; thread-safe.

#ifndef KELVAR_MIDDLEWARE_CONTEXT_MANAGER_SUMMARY_H_
#define KELVAR_MIDDLEWARE_CONTEXT_MANAGER_SUMMARY_H_

#include <span>
#include <string>
#include <string_view>

#include "kelvar/core/message.h"
#include "kelvar/model/model.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::middleware::context_manager {

// The text that starts every summary message.
inline constexpr std::string_view kSummaryPrefix = "Conversation summary:\n";
// The metadata key (with the boolean true) that marks a summary message.
inline constexpr std::string_view kSummaryMetadataKey = "context_manager_summary";

// Role "system", one "text" part kSummaryPrefix + `summary` trimmed, and the
// metadata {"context_manager_summary": true}.
core::Message MakeSummaryMessage(std::string_view summary);

// The fixed instruction, "\n\nConversation:\n", and every message rendered in
// order (its role trimmed and upper-cased, or "UNKNOWN", then ":\n", then
// "(empty)\n\n" or one "- <part>\n" line per part and a blank line), the whole
// trimmed.
std::string BuildSummaryPrompt(std::span<const core::Message> messages);

// The text of the first message in `messages` that is marked as a summary and
// whose first "text" part is not blank: trimmed, without kSummaryPrefix,
// trimmed again. Empty when there is none.
std::string CollectContextSummaryText(std::span<const core::Message> messages);

// Asks `llm` for a summary of `messages` with one user message holding
// BuildSummaryPrompt, straight through Model::Chat (none of its events reach
// the run). The call carries the model name and user of `call_options` when
// not blank and its temperature when set; no system prompt, no tools.
// Returns the answer's text trimmed (possibly empty). Fails with
// "llm summarizer unavailable" without a model, with the model's own error
// unchanged, and with "llm summarizer returned tool calls instead of text"
// when the answer holds tool calls and no text.
platform::Result<std::string> SummarizeMessages(const platform::cancel::Context& ctx, const model::Model* llm,
                                                const model::Options& call_options,
                                                std::span<const core::Message> messages);

}  // namespace kelvar::middleware::context_manager

#endif  // KELVAR_MIDDLEWARE_CONTEXT_MANAGER_SUMMARY_H_
