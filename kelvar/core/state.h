// -----------------------------------------------------------------------------
// File: state.h
// -----------------------------------------------------------------------------
//
// The mutable state of one agent run: the session it belongs to, the system
// prompt, the whole conversation the model sees, and free-form data of hooks.
//
// Example:
//
//   state.prompt.sections.push_back(skill_section);
//   std::string system = ModelSystemPrompt(&state);
//
// No lock: the run's producer task owns it; the run loop says when hooks and
// tools may read or change it. JSON keys in the comments.

#ifndef KELVAR_CORE_STATE_H_
#define KELVAR_CORE_STATE_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::core {

// Every member omitted from the JSON form when empty.
struct SessionState {
  std::string id{};                // "id"
  std::string message_id{};        // "message_id"
  std::string reply_message_id{};  // "reply_message_id"
  std::string user_id{};           // "user_id"
};

// Every member omitted from the JSON form when empty.
struct PromptState {
  std::string system{};                 // "system": the agent's system prompt
  std::vector<std::string> sections{};  // "sections": further prompt sections
};

struct State {
  SessionState session{};           // "session", always written
  PromptState prompt{};             // "prompt", always written
  std::vector<Message> messages{};  // "messages", omitted when empty
  nlohmann::json data{};            // "data": object, or null when absent; omitted when empty
};

// The system text that goes to the model: `prompt.system` when not empty,
// followed by every non-empty section, joined by "\n\n". Nothing is trimmed.
// A null state gives the empty text.
std::string ModelSystemPrompt(const State* state);

// The JSON forms, members in declared order. State fails when one of its
// messages cannot be written (Message::EncodeJson).
nlohmann::ordered_json ToJson(const SessionState& session);
nlohmann::ordered_json ToJson(const PromptState& prompt);
platform::Result<nlohmann::ordered_json> ToJson(const State& state);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_STATE_H_
