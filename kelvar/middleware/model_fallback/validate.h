// -----------------------------------------------------------------------------
// File: validate.h
// -----------------------------------------------------------------------------
//
// The fallback's checks of tool calls: of one call in a model's answer, and
// of a whole conversation before it is sent (every tool answer must belong
// to a call of an earlier assistant message).
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(ValidateToolContext(mc.input));
//   for (const core::ToolCall& call : mc.output.ToolCalls())
//     PLATFORM_RETURN_IF_ERROR(ValidateToolCall(call));
//
// Every error text begins "model_fallback: ". Pure and thread-safe.

#ifndef KELVAR_MIDDLEWARE_MODEL_FALLBACK_VALIDATE_H_
#define KELVAR_MIDDLEWARE_MODEL_FALLBACK_VALIDATE_H_

#include <span>

#include "kelvar/core/message.h"
#include "kelvar/core/tool_call.h"
#include "platform/result.h"

namespace kelvar::middleware::model_fallback {

// Checks id, name and arguments, each trimmed, in this order: "tool call
// missing id", "tool call <id> missing name", "tool call <id> has empty
// args_json", "tool call <id> has invalid args_json: <JSON reader's error>"
// when the arguments are not a JSON object (the literal null passes).
platform::Status ValidateToolCall(const core::ToolCall& call);

// Walks the messages in order: the calls of each "assistant" message are
// checked with ValidateToolCall and their trimmed ids remembered; each "tool"
// message needs a "tool_result" part ("tool message missing tool result")
// whose trimmed call id is not blank ("tool message missing tool_call_id")
// and was remembered ("orphan tool result for call_id <id>"). The first
// violation is returned.
platform::Status ValidateToolContext(std::span<const core::Message> messages);

}  // namespace kelvar::middleware::model_fallback

#endif  // KELVAR_MIDDLEWARE_MODEL_FALLBACK_VALIDATE_H_
