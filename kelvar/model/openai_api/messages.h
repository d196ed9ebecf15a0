// -----------------------------------------------------------------------------
// File: messages.h
// -----------------------------------------------------------------------------
//
// The rules both wire protocols apply to conversation messages before they
// turn them into request members: which user messages are left out, how a
// text-only message and a tool message read, and how a part is named in an
// error text.
//
// Example:
//
//   if (ShouldSkipEmptyUserMessage(msg)) continue;
//   auto text = TextOnlyMessage(msg);             // a system message
//   auto result = ToolResultPart(msg);            // a tool message
//   std::string output = ToolOutputText(**result);
//
// Pure functions over messages the caller keeps alive; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_MESSAGES_H_
#define KELVAR_MODEL_OPENAI_API_MESSAGES_H_

#include <string>

#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

// `part` as the record T when its type is T's, else null.
template <typename T>
const T* PartAs(const event::EventPtr& part) {
  if (part == nullptr || part->Name() != T::kType) return nullptr;
  return static_cast<const T*>(part.get());
}

// The name of a part's record in error texts: its type string, "<nil>" for
// a missing part.
std::string PartTypeName(const event::EventPtr& part);

// True for a message whose role is exactly "user" and whose parts are all
// empty texts or media without URL (no parts at all included). A missing part
// keeps the message, so that its conversion reports it.
bool ShouldSkipEmptyUserMessage(const core::Message& message);

// The non-empty texts of a message made only of "text" parts, concatenated.
// Errors: "unsupported text-only message part: <type>" and "text-only message
// is empty".
platform::Result<std::string> TextOnlyMessage(const core::Message& message);

// The first "tool_result" part of a tool message. Errors: "tool message
// missing tool result part" and "tool result message missing tool_call_id".
// The pointer lives as long as the message.
platform::Result<const event::ToolResultEvent*> ToolResultPart(const core::Message& message);

// What the model reads as the tool's answer: the result, else the error text,
// else "{}".
std::string ToolOutputText(const event::ToolResultEvent& result);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_MESSAGES_H_
