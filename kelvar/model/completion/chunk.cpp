#include "kelvar/model/completion/chunk.h"

#include <nlohmann/json.hpp>

#include "kelvar/model/openaiutil/usage_cost.h"
#include "platform/json/json.h"

namespace kelvar::model::completion {
namespace {

const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> OptString(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string String(const nlohmann::json& object, const char* key) { return OptString(object, key).value_or(""); }

int64_t Int(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (v == nullptr || !v->is_number()) return 0;
  return v->is_number_float() ? static_cast<int64_t>(v->get<double>()) : v->get<int64_t>();
}

ToolCallDelta ParseToolCall(const nlohmann::json& value) {
  ToolCallDelta call{.index = Int(value, "index"), .id = String(value, "id")};
  if (const nlohmann::json* fn = Member(value, "function")) {
    call.name = String(*fn, "name");
    call.arguments = String(*fn, "arguments");
  }
  return call;
}

ChoiceDelta ParseChoice(const nlohmann::json& value) {
  ChoiceDelta choice{.index = Int(value, "index"), .finish_reason = String(value, "finish_reason")};
  const nlohmann::json* delta = Member(value, "delta");
  if (delta == nullptr) return choice;
  choice.content = OptString(*delta, "content");
  choice.refusal = OptString(*delta, "refusal");
  if (const nlohmann::json* calls = Member(*delta, "tool_calls"); calls != nullptr && calls->is_array()) {
    for (const nlohmann::json& call : *calls) choice.tool_calls.push_back(ParseToolCall(call));
  }
  return choice;
}

}  // namespace

platform::Result<Chunk> ParseChunk(const nlohmann::json& value) {
  if (!value.is_object()) {
    return platform::Error("json: cannot unmarshal " + platform::json::TypeName(value) + " into ChatCompletionChunk");
  }
  Chunk chunk{.id = String(value, "id")};
  if (const nlohmann::json* choices = Member(value, "choices"); choices != nullptr && choices->is_array()) {
    for (const nlohmann::json& choice : *choices) chunk.choices.push_back(ParseChoice(choice));
  }
  if (const nlohmann::json* usage = Member(value, "usage")) {
    chunk.usage = TokenUsage{.prompt_tokens = Int(*usage, "prompt_tokens"),
                             .completion_tokens = Int(*usage, "completion_tokens"),
                             .total_tokens = Int(*usage, "total_tokens")};
    chunk.cost = openaiutil::ExtractUsageCost(usage);
  }
  return chunk;
}

}  // namespace kelvar::model::completion
