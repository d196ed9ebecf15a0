// -----------------------------------------------------------------------------
// File: accumulator.h
// -----------------------------------------------------------------------------
//
// Folds the chunks of a streamed chat completion together and tells, chunk by
// chunk, which tool calls have just been completed. The calls of a choice are
// complete when the first choice of a later chunk moves on to something else:
// the next call (which stays open), content, a refusal, or a delta without any
// of them (the closing chunk). Every call of the choice that was not handed
// out yet is complete then, so that calls a delta carries together (several
// calls, or text beside its calls) are all handed out, in index order. At the
// end of the stream calls that nothing followed are still open;
// OpenToolCalls lists them.
//
// Example:
//
//   ChunkAccumulator acc;
//   if (!acc.AddChunk(chunk)) return Error("failed to accumulate chat completion stream");
//   for (const FinishedToolCall& call : acc.JustFinishedToolCalls()) Emit(call.id, call.name, call.arguments);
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

  // The tool calls that the last added chunk completed, as accumulated, in
  // index order; each call is handed out once.
  const std::vector<FinishedToolCall>& JustFinishedToolCalls() const { return just_finished_; }

  // The tool calls not handed out yet, in choice order, then index order.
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
    bool handed_out = false;  // by JustFinishedToolCalls
  };
  struct Choice {
    std::string finish_reason;
    std::map<int64_t, Call> calls;  // by tool-call index
    State state;                    // of this choice as the first of a chunk
  };

  static State StateOf(const ChoiceDelta& delta);

  std::string id_;
  std::map<int64_t, Choice> choices_;  // by choice index
  TokenUsage usage_;
  // The calls the last chunk completed.
  std::vector<FinishedToolCall> just_finished_;
};

}  // namespace kelvar::model::completion

#endif  // KELVAR_MODEL_COMPLETION_ACCUMULATOR_H_
