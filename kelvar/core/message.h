// -----------------------------------------------------------------------------
// File: message.h
// -----------------------------------------------------------------------------
//
// A conversation message: a role, an ordered list of events as its parts, and
// optional metadata. Parts in use: a "text" event per text, a "media" event
// per media item, a "tool_call" event per tool call of an assistant message,
// and one "tool_result" event as the only part of a "tool" message.
//
// The JSON form {"role", "parts", "metadata"} (each omitted when empty, parts
// written as event envelopes) is used on the wire and in session transcripts.
//
// Example:
//
//   Message prompt{.role = std::string(kRoleUser),
//                  .parts = {std::make_shared<event::TextEvent>("hello")}};
//   auto line = prompt.EncodeJson();   // {"role":"user","parts":[{"type":"text",...}]}
//   auto back = Message::DecodeJson(*line);
//
// Copying a Message shares its parts (events are immutable once produced); a
// deep copy goes through EncodeJson/DecodeJson. No locks.

#ifndef KELVAR_CORE_MESSAGE_H_
#define KELVAR_CORE_MESSAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/tool_call.h"
#include "kelvar/event/event.h"
#include "platform/result.h"

namespace kelvar::core {

using Role = std::string;
inline constexpr std::string_view kRoleUser = "user";
inline constexpr std::string_view kRoleAssistant = "assistant";
inline constexpr std::string_view kRoleTool = "tool";
inline constexpr std::string_view kRoleSystem = "system";

struct Message {
  Role role{};                           // "role"
  std::vector<event::EventPtr> parts{};  // "parts"
  nlohmann::json metadata{};             // "metadata": object, or null when absent

  // The JSON text. Every part is written with event::EncodeEvent in order;
  // the first failure fails the whole message (a null part: "stream event is
  // nil").
  platform::Result<std::string> EncodeJson() const;

  // Reads the JSON text. A JSON error is returned as the reader reports it;
  // the first part that does not read (for example "event not registered:
  // <type>") fails the whole message. Metadata values stay plain JSON values.
  static platform::Result<Message> DecodeJson(std::string_view json);
  static platform::Result<Message> FromJson(const nlohmann::json& value);

  // The "tool_call" parts in part order. `args` is `args_json` decoded when
  // that is a JSON object, else null; other parts are skipped.
  std::vector<ToolCall> ToolCalls() const;
};

// The JSON form as a value (EncodeJson, read back in member order).
platform::Result<nlohmann::ordered_json> ToJson(const Message& message);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_MESSAGE_H_
