// -----------------------------------------------------------------------------
// File: accumulator.h
// -----------------------------------------------------------------------------
//
// Folds the chunks of a streamed chat completion together and tells, chunk by
// chunk, which tool call has just been completed. A call is complete when the
// first choice of a later chunk moves on to something else: the next call,
// content, a refusal, or a delta without any of them (the closing chunk). At
// the end of the stream a call that nothing followed is still open;
// OpenToolCalls lists it.
//
// Example:
//
//   ChunkAccumulator acc;
//   if (!acc.AddChunk(chunk)) return Error("failed to accumulate chat completion stream");
//   if (auto call = acc.JustFinishedToolCall()) Emit(call->id, call->name, call->arguments);
//   ...
//   for (const FinishedToolCall& call : acc.OpenToolCalls()) Emit(...);   // clean end
//
// Only what the stream reader uses is kept: per choice its finish reason and
// tool calls, and the summed token counts. Content and refusal text are
// handed out chunk by chunk and not kept, so memory does not grow with the
// length of the answer.
//
// An accumulator belongs to one thread; it holds no lock.

#ifndef KELVAR_MODEL_COMPLETION_ACCUMULATOR_H_
#define KELVAR_MODEL_COMPLETION_ACCUMULATOR_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvar/model/completion/chunk.h"

namespace kelvar::model::completion {

struct FinishedToolCall {
  std::string id{};
  std::string name{};
  std::string arguments{};

  bool operator==(const FinishedToolCall&) const = default;
};

class ChunkAccumulator {
 public:
  // Adds a chunk. Refuses it (false, nothing changed) when its id differs
  // from the id of the completion, which the first chunk with an id sets.
  // Choices are held by their index; finish reasons are replaced (also by an
  // empty one), each tool-call fragment goes to the call of its index (id
  // replaced when non-empty, name and arguments appended), token counts are
  // summed, each sum held at the 64-bit bounds.
  bool AddChunk(const Chunk& chunk);

  // The tool call that the last added chunk completed, as accumulated.
  std::optional<FinishedToolCall> JustFinishedToolCall() const;

  // The tool calls still open, in choice order.
  std::vector<FinishedToolCall> OpenToolCalls() const;

  // The finish reason of the first choice; "" when there is no choice.
  std::string FinishReason() const;

  const TokenUsage& usage() const { return usage_; }

 private:
  enum class Phase { kNone, kContent, kRefusal, kToolCall, kFinished };
  struct State {
    Phase phase = Phase::kNone;
    int64_t tool_index = 0;  // the call being streamed, for kToolCall
    bool operator==(const State&) const = default;
  };
  struct Call {
    std::string id, name, arguments;
  };
  struct Choice {
    std::string finish_reason;
    std::map<int64_t, Call> calls;  // by tool-call index
    State state;                    // of this choice as the first of a chunk
  };

  static State StateOf(const ChoiceDelta& delta);
  std::optional<FinishedToolCall> CallAt(int64_t choice, int64_t tool_index) const;

  std::string id_;
  std::map<int64_t, Choice> choices_;  // by choice index
  TokenUsage usage_;
  // The state the last chunk ended, with the index of its choice.
  std::optional<std::pair<int64_t, State>> just_finished_;
};

}  // namespace kelvar::model::completion

#endif  // KELVAR_MODEL_COMPLETION_ACCUMULATOR_H_
