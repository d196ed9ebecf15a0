#include "kelvar/model/completion/accumulator.h"

#include <algorithm>
#include <limits>

namespace kelvar::model::completion {
namespace {

// Token counts come from the peer: a sum past the 64-bit range stays at its
// bound instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

ChunkAccumulator::State ChunkAccumulator::StateOf(const ChoiceDelta& delta) {
  if (delta.content) return {Phase::kContent, 0};
  if (delta.refusal) return {Phase::kRefusal, 0};
  if (!delta.tool_calls.empty()) return {Phase::kToolCall, delta.tool_calls.front().index};
  return {Phase::kFinished, 0};
}

bool ChunkAccumulator::AddChunk(const Chunk& chunk) {
  just_finished_.clear();
  if (id_.empty()) {
    id_ = chunk.id;
  } else if (id_ != chunk.id) {
    return false;
  }
  for (const ChoiceDelta& delta : chunk.choices) {
    Choice& choice = choices_[delta.index];
    choice.finish_reason = delta.finish_reason;
    for (const ToolCallDelta& fragment : delta.tool_calls) {
      Call& call = choice.calls[fragment.index];
      if (!fragment.id.empty()) call.id = fragment.id;
      call.name += fragment.name;
      call.arguments += fragment.arguments;
    }
  }
  usage_.prompt_tokens = SaturatingAdd(usage_.prompt_tokens, chunk.usage.prompt_tokens);
  usage_.completion_tokens = SaturatingAdd(usage_.completion_tokens, chunk.usage.completion_tokens);
  usage_.total_tokens = SaturatingAdd(usage_.total_tokens, chunk.usage.total_tokens);

  // Only chunks with choices move a state on.
  if (chunk.choices.empty()) return true;
  const ChoiceDelta& first = chunk.choices.front();
  Choice& choice = choices_[first.index];
  const State next = StateOf(first);
  if (next != choice.state) {
    // Every call of the choice is complete once the stream moves on, not
    // only the one it was streaming: a delta may carry several calls, or
    // text beside its calls, and none of them may be lost. The calls this
    // delta carries may still go on in the next one.
    auto carried = [&](int64_t index) {
      return std::any_of(first.tool_calls.begin(), first.tool_calls.end(),
                         [&](const ToolCallDelta& fragment) { return fragment.index == index; });
    };
    for (auto& [index, call] : choice.calls) {
      if (call.handed_out || carried(index)) continue;
      call.handed_out = true;
      just_finished_.push_back(FinishedToolCall{call.id, call.name, call.arguments});
    }
  }
  choice.state = next;
  return true;
}

std::vector<FinishedToolCall> ChunkAccumulator::OpenToolCalls() const {
  std::vector<FinishedToolCall> out;
  for (const auto& [index, choice] : choices_) {
    for (const auto& [tool_index, call] : choice.calls) {
      if (!call.handed_out) out.push_back(FinishedToolCall{call.id, call.name, call.arguments});
    }
  }
  return out;
}

std::string ChunkAccumulator::FinishReason() const {
  return choices_.empty() ? std::string() : choices_.begin()->second.finish_reason;
}

}  // namespace kelvar::model::completion
