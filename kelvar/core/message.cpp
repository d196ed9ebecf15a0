/*
 * Converts messages to and from JSON. EncodeJson writes the text by hand and skips an empty role,
 * parts or metadata; ToJson parses that text back into an ordered value. DecodeJson tries a fast
 * decoder first, then falls back to a full parse fed to FromJson, which checks the type of each
 * member. ToolCalls picks out tool-call events and decodes their arguments.
 */
#include "kelvar/core/message.h"

#include "kelvar/core/message_decoder.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "platform/json/json.h"

namespace kelvar::core {

namespace pj = platform::json;
using platform::Error;
using platform::Result;

namespace {

bool IsEmptyMap(const nlohmann::json& value) { return value.is_null() || (value.is_object() && value.empty()); }

// Arguments that are not a JSON object leave the call without decoded args.
nlohmann::json DecodeToolArgs(const std::string& args_json) {
  // Empty arguments give null without parsing; a parse failure or a non-object result such as an
  // array also gives null.
  if (args_json.empty()) return nullptr;
  auto parsed = pj::Parse(args_json);
  if (!parsed.ok() || !parsed->is_object()) return nullptr;
  return std::move(*parsed);
}

}  // namespace

Result<std::string> Message::EncodeJson() const {
  std::string out = "{";
  bool first = true;
  // Writes a comma before every key but the first, then the quoted name and a colon.
  auto key = [&](std::string_view name) {
    if (!first) out.push_back(',');
    first = false;
    pj::AppendQuoted(&out, name);
    out.push_back(':');
  };
  if (!role.empty()) {
    key("role");
    pj::AppendQuoted(&out, role);
  }
  if (!parts.empty()) {
    key("parts");
    out.push_back('[');
    for (size_t i = 0; i < parts.size(); ++i) {
      // A null part fails the message at once, and the partly built text is dropped.
      if (parts[i] == nullptr) return Error("stream event is nil");
      if (i > 0) out.push_back(',');
      event::AppendEvent(&out, *parts[i]);
    }
    out.push_back(']');
  }
  if (!IsEmptyMap(metadata)) {
    key("metadata");
    pj::Append(&out, metadata);
  }
  out.push_back('}');
  return out;
}

Result<Message> Message::FromJson(const nlohmann::json& value) {
  auto reader = pj::ObjectReader::Make(value, "Message");
  if (!reader.ok()) return reader.error();
  Message message;
  if (auto st = reader->Get("role", &message.role); !st.ok()) return st.error();
  if (const nlohmann::json* parts = reader->Find("parts")) {
    if (!parts->is_array()) return reader->TypeError("parts", *parts, "array");
    message.parts.reserve(parts->size());
    for (const nlohmann::json& part : *parts) {
      auto event = event::EventFromJson(part);
      if (!event.ok()) return event.error();
      message.parts.push_back(std::move(*event));
    }
  }
  if (const nlohmann::json* metadata = reader->Find("metadata")) {
    if (!metadata->is_object()) return reader->TypeError("metadata", *metadata, "object");
    message.metadata = *metadata;
  }
  return message;
}

Result<Message> Message::DecodeJson(std::string_view json) {
  // When TryDecodeMessage succeeds, its result is returned directly; otherwise the input is parsed
  // in full and any parse error is returned.
  if (Message quick; TryDecodeMessage(json, &quick)) return quick;
  auto doc = pj::Parse(json);
  if (!doc.ok()) return doc.error();
  return FromJson(*doc);
}

std::vector<ToolCall> Message::ToolCalls() const {
  std::vector<ToolCall> calls;
  for (const event::EventPtr& part : parts) {
    // dynamic_cast gives null for parts that are not ToolCallEvent, so those are skipped.
    const auto* call = dynamic_cast<const event::ToolCallEvent*>(part.get());
    if (call == nullptr) continue;
    calls.push_back(ToolCall{call->id, call->tool_name, call->args_json, DecodeToolArgs(call->args_json)});
  }
  return calls;
}

Result<nlohmann::ordered_json> ToJson(const Message& message) {
  auto text = message.EncodeJson();
  if (!text.ok()) return text.error();
  // Parsing the text back keeps the members in the order they were written.
  return pj::ParseOrdered(*text);
}

}  // namespace kelvar::core
