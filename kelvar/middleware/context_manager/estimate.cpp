/*
 * Estimates tokens by picking each part's event type and taking a quarter of that type's byte
 * lengths. Message estimates are sums over the parts, and the request estimate adds the system
 * prompt and scales the total by 1.5.
 */
#include "kelvar/middleware/context_manager/estimate.h"

#include "kelvar/event/builtin.h"

namespace kelvar::middleware::context_manager {

namespace {

constexpr int64_t kOtherPartTokens = 8;

}  // namespace

// Rounds up, so a length of 5 gives (5 + 3) / 4 = 2 and a length of 0 gives 0.
int64_t QuarterOf(size_t length) { return static_cast<int64_t>((length + 3) / 4); }

int64_t EstimatePartTokens(const event::StreamEvent* part) {
  if (auto* text = dynamic_cast<const event::TextEvent*>(part)) return QuarterOf(text->text.size());
  if (auto* call = dynamic_cast<const event::ToolCallEvent*>(part)) {
    return QuarterOf(call->tool_name.size() + call->args_json.size());
  }
  if (auto* result = dynamic_cast<const event::ToolResultEvent*>(part)) {
    return QuarterOf(result->tool_name.size() + result->result.size() + result->error.size());
  }
  if (auto* media = dynamic_cast<const event::MediaEvent*>(part)) {
    return QuarterOf(media->kind.size() + media->url.size());
  }
  // A null part also lands here, because dynamic_cast of a null pointer fails every branch above.
  return kOtherPartTokens;
}

int64_t EstimateMessageTokens(const core::Message& message) {
  int64_t sum = 0;
  for (const event::EventPtr& part : message.parts) sum += EstimatePartTokens(part.get());
  return sum;
}

int64_t EstimateRequestTokens(std::string_view system, std::span<const core::Message> messages) {
  int64_t sum = QuarterOf(system.size());
  for (const core::Message& message : messages) sum += EstimateMessageTokens(message);
  return static_cast<int64_t>(static_cast<double>(sum) * 1.5);
}

}  // namespace kelvar::middleware::context_manager
