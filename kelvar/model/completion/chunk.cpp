#include "kelvar/model/completion/chunk.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/field_reader.h"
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

// The raw value of the member `name`, found as the tree finds it; "" when
// absent or null.
std::string_view PlainMember(const std::vector<platform::json::RawMember>& members, std::string_view name) {
  const platform::json::RawMember* found = platform::json::FindMember(members, name, platform::json::Match::kRecord);
  return found == nullptr || platform::json::IsNullOrEmpty(found->raw) ? std::string_view() : found->raw;
}

// A string member: absent and null read as nullopt. False when it is no
// string.
bool PlainString(const std::vector<platform::json::RawMember>& members, std::string_view name,
                 std::optional<std::string>* out) {
  const std::string_view raw = PlainMember(members, name);
  if (raw.empty()) return true;
  *out = openai_api::RawString(raw);
  return out->has_value();
}

// An integer member written as plain digits; absent and null read as 0.
// False for any other form, which the tree reads by its own rules.
bool PlainInt(const std::vector<platform::json::RawMember>& members, std::string_view name, int64_t* out) {
  const std::string_view raw = PlainMember(members, name);
  *out = 0;
  if (raw.empty()) return true;
  const char* end = raw.data() + raw.size();
  auto [ptr, ec] = std::from_chars(raw.data(), end, *out);
  return ec == std::errc() && ptr == end && raw.front() != '-' && (raw.size() == 1 || raw.front() != '0');
}

// The one object in a JSON array, as members; false for any other array.
bool OnlyObject(std::string_view raw, std::vector<platform::json::RawMember>* out) {
  if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']') return false;
  auto members = platform::json::SplitObject(raw.substr(1, raw.size() - 2));
  if (!members.ok()) return false;
  *out = std::move(*members);
  return true;
}

}  // namespace

std::optional<Chunk> ReadPlainChunk(const std::vector<platform::json::RawMember>& members) {
  Chunk out;
  std::optional<std::string> id;
  if (!PlainString(members, "id", &id) || !PlainMember(members, "usage").empty()) return std::nullopt;
  std::vector<platform::json::RawMember> choice;
  // A null or empty choice object reads in the tree as a choice with nothing in it;
  // only an object with members is taken here.
  if (!OnlyObject(PlainMember(members, "choices"), &choice) || choice.empty()) return std::nullopt;
  ChoiceDelta first;
  std::optional<std::string> finish_reason;
  if (!PlainInt(choice, "index", &first.index) || !PlainString(choice, "finish_reason", &finish_reason)) {
    return std::nullopt;
  }
  if (const std::string_view delta_raw = PlainMember(choice, "delta"); !delta_raw.empty()) {
    auto delta = platform::json::SplitObject(delta_raw);
    if (!delta.ok() || !PlainString(*delta, "content", &first.content) ||
        !PlainString(*delta, "refusal", &first.refusal) || !PlainMember(*delta, "tool_calls").empty()) {
      return std::nullopt;
    }
  }
  out.id = std::move(id).value_or("");
  first.finish_reason = std::move(finish_reason).value_or("");
  out.choices.push_back(std::move(first));
  return out;
}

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
