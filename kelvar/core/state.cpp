/*
 * Joins the model's system prompt and writes the JSON forms of State and its parts. Only
 * ToJson(State) can fail, through encoding its messages.
 */
#include "kelvar/core/state.h"

#include "kelvar/core/internal/omit_empty.h"

namespace kelvar::core {

using internal::OmitEmpty;
using internal::OmitEmptyMessages;
using nlohmann::ordered_json;

// The separator is added only once out has text, so an empty system prompt adds no leading blank
// lines. For example, "" with {"first", "", "third"} gives "first\n\nthird".
std::string ModelSystemPrompt(const State* state) {
  if (state == nullptr) return {};
  std::string out = state->prompt.system;
  for (const std::string& section : state->prompt.sections) {
    if (section.empty()) continue;
    if (!out.empty()) out.append("\n\n");
    out.append(section);
  }
  return out;
}

ordered_json ToJson(const SessionState& session) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "id", session.id);
  OmitEmpty(out, "message_id", session.message_id);
  OmitEmpty(out, "reply_message_id", session.reply_message_id);
  OmitEmpty(out, "user_id", session.user_id);
  return out;
}

ordered_json ToJson(const PromptState& prompt) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "system", prompt.system);
  OmitEmpty(out, "sections", prompt.sections);
  return out;
}

platform::Result<ordered_json> ToJson(const State& state) {
  ordered_json out = ordered_json::object();
  out["session"] = ToJson(state.session);
  out["prompt"] = ToJson(state.prompt);
  // On an encoding error the partially built object is dropped and the error is returned before
  // data is added.
  PLATFORM_RETURN_IF_ERROR(OmitEmptyMessages(out, "messages", state.messages));
  OmitEmpty(out, "data", state.data);
  return out;
}

}  // namespace kelvar::core
