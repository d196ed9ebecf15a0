// -----------------------------------------------------------------------------
// File: chunk.h
// -----------------------------------------------------------------------------
//
// One chunk of a streamed chat completion, reduced to what the stream reader
// uses: the id, per choice the delta's content, refusal and tool-call
// fragments and the finish reason, and the usage with its optional cost.
//
// Example:
//
//   auto chunk = ParseChunk(json);   // {"id":"c1","choices":[{"index":0,"delta":{"content":"Hi"}}]}
//   chunk->choices[0].content;       // "Hi"
//
// A member of the wrong JSON type, or a token count that is not an integer
// of 64 bits, makes the chunk invalid. Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_COMPLETION_CHUNK_H_
#define KELVAR_MODEL_COMPLETION_CHUNK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::model::completion {

struct ToolCallDelta {
  int64_t index = 0;
  std::string id{};
  std::string name{};       // function.name fragment
  std::string arguments{};  // function.arguments fragment
};

struct ChoiceDelta {
  int64_t index = 0;
  std::optional<std::string> content{};  // present and not null ("" included)
  std::optional<std::string> refusal{};  // present and not null
  // The tool-call fragments; an empty or null list reads as no list at all.
  std::vector<ToolCallDelta> tool_calls{};
  std::string finish_reason{};
};

struct TokenUsage {
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  int64_t total_tokens = 0;
};

struct Chunk {
  std::string id{};
  std::vector<ChoiceDelta> choices{};
  TokenUsage usage{};
  std::optional<double> cost{};  // "cost" or "cost_usd" of the usage object
};

// Reads a chunk. Fails with "json: cannot unmarshal <type> into
// ChatCompletionChunk" when `value` is no object, and with the first member
// of the wrong type ("json: cannot unmarshal number into field content of
// type string").
platform::Result<Chunk> ParseChunk(const nlohmann::json& value);

// Reads the plain form of a chunk, nearly every one of a stream, from the
// raw members of its object (as SplitObject gives them for text that Parse
// takes) without building a tree: one choice whose delta holds at most a
// content and a refusal, no usage, members found by the tree's own lookup
// rule. Anything else gives nullopt and must go to ParseChunk; what it does
// read equals what ParseChunk reads.
std::optional<Chunk> ReadPlainChunk(const std::vector<platform::json::RawMember>& members);

}  // namespace kelvar::model::completion

#endif  // KELVAR_MODEL_COMPLETION_CHUNK_H_
