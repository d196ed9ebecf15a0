#include "kelvar/model/completion/chunk.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "kelvar/model/openai_api/json_fields.h"
#include "kelvar/model/openai_api/usage_cost.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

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

// The raw value of the member `name` in `*raw`: "" when absent or null.
// False when the tree could read it otherwise than this reader would: a name
// that comes twice, or only in another case (the tree matches without
// regard to ASCII case).
bool PlainMember(const std::vector<platform::json::RawMember>& members, std::string_view name, std::string_view* raw) {
  const platform::json::RawMember* found = nullptr;
  bool folded = false;
  for (const platform::json::RawMember& member : members) {
    if (member.name == name) {
      if (found != nullptr) return false;
      found = &member;
    } else if (platform::text::EqualFoldAscii(member.name, name)) {
      folded = true;
    }
  }
  if (found == nullptr) {
    *raw = {};
    return !folded;
  }
  *raw = platform::json::IsNullOrEmpty(found->raw) ? std::string_view() : found->raw;
  return true;
}

// A string member: absent and null read as nullopt.
bool PlainString(const std::vector<platform::json::RawMember>& members, std::string_view name,
                 std::optional<std::string>* out) {
  std::string_view raw;
  if (!PlainMember(members, name, &raw)) return false;
  if (raw.empty()) return true;
  *out = openai_api::RawString(raw);
  return out->has_value();
}

// An integer member written as plain digits; absent and null read as 0.
bool PlainInt(const std::vector<platform::json::RawMember>& members, std::string_view name, int64_t* out) {
  std::string_view raw;
  if (!PlainMember(members, name, &raw)) return false;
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
  std::string_view choices_raw, usage_raw, delta_raw, tool_calls_raw;
  if (!PlainString(members, "id", &id) || !PlainMember(members, "choices", &choices_raw) ||
      !PlainMember(members, "usage", &usage_raw) || !usage_raw.empty()) {
    return std::nullopt;
  }
  std::vector<platform::json::RawMember> choice;
  // A null or empty choice object reads in the tree as a choice with nothing in it;
  // only an object with members is taken here.
  if (!OnlyObject(choices_raw, &choice) || choice.empty()) return std::nullopt;
  ChoiceDelta first;
  std::optional<std::string> finish_reason;
  if (!PlainInt(choice, "index", &first.index) || !PlainString(choice, "finish_reason", &finish_reason) ||
      !PlainMember(choice, "delta", &delta_raw)) {
    return std::nullopt;
  }
  if (!delta_raw.empty()) {
    auto delta = platform::json::SplitObject(delta_raw);
    if (!delta.ok() || !PlainString(*delta, "content", &first.content) ||
        !PlainString(*delta, "refusal", &first.refusal) || !PlainMember(*delta, "tool_calls", &tool_calls_raw) ||
        !tool_calls_raw.empty()) {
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
