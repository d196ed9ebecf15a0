#include "kelvar/model/completion/chunk.h"

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/json_fields.h"
#include "kelvar/model/openai_api/usage_cost.h"
#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

using openai_api::Int;
using openai_api::Member;
using openai_api::OptString;
using openai_api::String;

ToolCallDelta ParseToolCall(const nlohmann::json& value) {
  ToolCallDelta call{.index = Int(value, "index"), .id = String(value, "id")};
  const nlohmann::json& fn = Member(value, "function");
  call.name = String(fn, "name");
  call.arguments = String(fn, "arguments");
  return call;
}

ChoiceDelta ParseChoice(const nlohmann::json& value) {
  ChoiceDelta choice{.index = Int(value, "index"), .finish_reason = String(value, "finish_reason")};
  const nlohmann::json& delta = Member(value, "delta");
  choice.content = OptString(delta, "content");
  choice.refusal = OptString(delta, "refusal");
  if (const nlohmann::json& calls = Member(delta, "tool_calls"); calls.is_array()) {
    for (const nlohmann::json& call : calls) choice.tool_calls.push_back(ParseToolCall(call));
  }
  return choice;
}

}  // namespace

platform::Result<Chunk> ParseChunk(const nlohmann::json& value) {
  if (!value.is_object()) {
    return platform::Error("json: cannot unmarshal " + platform::json::TypeName(value) + " into ChatCompletionChunk");
  }
  Chunk chunk{.id = String(value, "id")};
  if (const nlohmann::json& choices = Member(value, "choices"); choices.is_array()) {
    for (const nlohmann::json& choice : choices) chunk.choices.push_back(ParseChoice(choice));
  }
  const nlohmann::json& usage = Member(value, "usage");
  chunk.usage = TokenUsage{.prompt_tokens = Int(usage, "prompt_tokens"),
                           .completion_tokens = Int(usage, "completion_tokens"),
                           .total_tokens = Int(usage, "total_tokens")};
  chunk.cost = openai_api::ExtractUsageCost(&usage);
  return chunk;
}

}  // namespace kelvar::model::completion
