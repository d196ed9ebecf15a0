#include "kelvar/model/completion/accumulator.h"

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
  just_finished_.reset();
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
  State& state = choices_[first.index].state;
  const State next = StateOf(first);
  if (next != state) just_finished_.emplace(first.index, state);
  state = next;
  return true;
}

std::optional<FinishedToolCall> ChunkAccumulator::CallAt(int64_t choice, int64_t tool_index) const {
  auto c = choices_.find(choice);
  if (c == choices_.end()) return std::nullopt;
  auto call = c->second.calls.find(tool_index);
  if (call == c->second.calls.end()) return std::nullopt;
  return FinishedToolCall{call->second.id, call->second.name, call->second.arguments};
}

std::optional<FinishedToolCall> ChunkAccumulator::JustFinishedToolCall() const {
  if (!just_finished_ || just_finished_->second.phase != Phase::kToolCall) return std::nullopt;
  return CallAt(just_finished_->first, just_finished_->second.tool_index);
}

std::vector<FinishedToolCall> ChunkAccumulator::OpenToolCalls() const {
  std::vector<FinishedToolCall> out;
  for (const auto& [index, choice] : choices_) {
    if (choice.state.phase != Phase::kToolCall) continue;
    if (auto call = CallAt(index, choice.state.tool_index)) out.push_back(std::move(*call));
  }
  return out;
}

std::string ChunkAccumulator::FinishReason() const {
  return choices_.empty() ? std::string() : choices_.begin()->second.finish_reason;
}

}  // namespace kelvar::model::completion
