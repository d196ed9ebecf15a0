#include "kelvar/model/completion/chunk.h"

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/json_fields.h"
#include "kelvar/model/openai_api/usage_cost.h"
#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

using openai_api::FieldReader;
using Fault = std::optional<platform::Error>;

ToolCallDelta ParseToolCall(const nlohmann::json& value, Fault* fault) {
  FieldReader call(value, "ChatCompletionChunkChoiceDeltaToolCall", fault);
  ToolCallDelta out{.index = call.Int("index"), .id = call.String("id")};
  FieldReader fn(call.Object("function", "ChatCompletionChunkChoiceDeltaToolCallFunction"),
                 "ChatCompletionChunkChoiceDeltaToolCallFunction", fault);
  out.name = fn.String("name");
  out.arguments = fn.String("arguments");
  return out;
}

ChoiceDelta ParseChoice(const nlohmann::json& value, Fault* fault) {
  FieldReader choice(value, "ChatCompletionChunkChoice", fault);
  ChoiceDelta out{.index = choice.Int("index"), .finish_reason = choice.String("finish_reason")};
  FieldReader delta(choice.Object("delta", "ChatCompletionChunkChoiceDelta"), "ChatCompletionChunkChoiceDelta", fault);
  out.content = delta.OptString("content");
  out.refusal = delta.OptString("refusal");
  for (const nlohmann::json& call : delta.Array("tool_calls", "ChatCompletionChunkChoiceDeltaToolCall")) {
    out.tool_calls.push_back(ParseToolCall(call, fault));
  }
  return out;
}

}  // namespace

platform::Result<Chunk> ParseChunk(const nlohmann::json& value) {
  if (!value.is_object()) {
    return platform::json::CannotUnmarshal(platform::json::TypeName(value), "ChatCompletionChunk");
  }
  Fault fault;
  FieldReader chunk(value, "ChatCompletionChunk", &fault);
  Chunk out{.id = chunk.String("id")};
  for (const nlohmann::json& choice : chunk.Array("choices", "ChatCompletionChunkChoice")) {
    out.choices.push_back(ParseChoice(choice, &fault));
  }
  const nlohmann::json& usage_value = chunk.Object("usage", "CompletionUsage");
  FieldReader usage(usage_value, "CompletionUsage", &fault);
  out.usage = TokenUsage{.prompt_tokens = usage.Int("prompt_tokens"),
                         .completion_tokens = usage.Int("completion_tokens"),
                         .total_tokens = usage.Int("total_tokens")};
  if (fault) return *fault;
  out.cost = openai_api::ExtractUsageCost(&usage_value);
  return out;
}

}  // namespace kelvar::model::completion
