/*
 * Sorts a message's parts by record type through PartAs to decide whether a user message is
 * dropped, to join a text-only message, and to pick a tool message's result and the text it sends
 * back; failures are platform errors naming the part.
 */
#include "kelvar/model/openai_api/messages.h"

namespace kelvar::model::openai_api {

using platform::Error;

std::string PartTypeName(const event::EventPtr& part) { return part == nullptr ? "<nil>" : std::string(part->Name()); }

bool ShouldSkipEmptyUserMessage(const core::Message& message) {
  if (message.role != core::kRoleUser) return false;
  for (const event::EventPtr& part : message.parts) {
    if (const auto* text = PartAs<event::TextEvent>(part)) {
      if (!text->text.empty()) return false;
    } else if (const auto* media = PartAs<event::MediaEvent>(part)) {
      if (!media->url.empty()) return false;
    } else {
      // A part of any other type, or a null part, keeps the message.
      return false;
    }
  }
  // Also reached for a user message with no parts.
  return true;
}

platform::Result<std::string> TextOnlyMessage(const core::Message& message) {
  std::string out;
  for (const event::EventPtr& part : message.parts) {
    const auto* text = PartAs<event::TextEvent>(part);
    if (text == nullptr) return Error("unsupported text-only message part: " + PartTypeName(part));
    out += text->text;
  }
  // Empty both for a message without parts and for one whose texts are all empty.
  if (out.empty()) return Error("text-only message is empty");
  return out;
}

platform::Result<const event::ToolResultEvent*> ToolResultPart(const core::Message& message) {
  for (const event::EventPtr& part : message.parts) {
    const auto* result = PartAs<event::ToolResultEvent>(part);
    // Parts of other types before the first tool result are passed over, and parts after it are
    // never looked at.
    if (result == nullptr) continue;
    if (result->tool_call_id.empty()) return Error("tool result message missing tool_call_id");
    return result;
  }
  return Error("tool message missing tool result part");
}

std::string ToolOutputText(const event::ToolResultEvent& result) {
  if (!result.result.empty()) return result.result;
  if (!result.error.empty()) return result.error;
  return "{}";
}

}  // namespace kelvar::model::openai_api
