// -----------------------------------------------------------------------------
// File: input.h
// -----------------------------------------------------------------------------
//
// The input of one agent run: the session it belongs to, who asks, and the
// new messages of this run. The caller owns it; the run only reads it.
//
// Example:
//
//   RunInput input;
//   input.session_id = session.id();
//   input.metadata.user_id = user_id;
//   input.messages.push_back(prompt);
//
// Plain records without locks; JSON keys in the comments.

#ifndef KELVAR_CORE_INPUT_H_
#define KELVAR_CORE_INPUT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::core {

// Every member omitted from the JSON form when empty.
struct InputMetadata {
  std::string language{};      // "language"
  std::string country_code{};  // "country_code"
  std::string timezone{};      // "timezone"
  std::string channel{};       // "channel"
  std::string user_id{};       // "user_id"
  nlohmann::json extra{};      // "extra": object, or null when absent
};

struct RunInput {
  std::string session_id{};         // "session_id", omitted when empty
  std::string message_id{};         // "message_id", omitted when empty
  std::string reply_message_id{};   // "reply_message_id", omitted when empty
  std::vector<Message> messages{};  // "messages", omitted when empty: the new messages of this run
  InputMetadata metadata{};         // "metadata", always written
};

// The JSON forms, members in declared order. RunInput fails when one of its
// messages cannot be written (Message::EncodeJson).
nlohmann::ordered_json ToJson(const InputMetadata& metadata);
platform::Result<nlohmann::ordered_json> ToJson(const RunInput& input);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_INPUT_H_
