/*
 * Checks the tool calls of a model's answer and the tool history of a conversation before it is
 * sent. ValidateToolCall passes the call's id, name and argument text to core::CheckToolCallShape
 * under the shared error prefix. ValidateToolContext walks the messages in order and builds a set
 * of trimmed call ids from the tool_call parts of assistant messages. Each tool message must then
 * answer one of those ids. Because the set only grows as the walk moves forward, a result can only
 * match a call from an earlier message.
 */
#include "kelvar/middleware/model_fallback/validate.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/core/tool_call.h"
#include "kelvar/event/builtin.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::model_fallback {

namespace {

using platform::Error;
using platform::text::TrimSpace;

// Only the first tool_result part of a message is found; any later result parts in the same
// message are never checked.
const event::ToolResultEvent* FirstToolResult(const core::Message& message) {
  for (const event::EventPtr& part : message.parts) {
    if (auto* result = dynamic_cast<const event::ToolResultEvent*>(part.get())) return result;
  }
  return nullptr;
}

// The "tool_call" parts of a message, in part order.
std::vector<const event::ToolCallEvent*> ToolCallParts(const core::Message& message) {
  std::vector<const event::ToolCallEvent*> calls;
  for (const event::EventPtr& part : message.parts) {
    if (auto* call = dynamic_cast<const event::ToolCallEvent*>(part.get())) calls.push_back(call);
  }
  return calls;
}

// Error prefix handed to CheckToolCallShape, giving texts such as "model_fallback: tool call c1
// missing name".
constexpr std::string_view kPrefix = "model_fallback: tool call";

}  // namespace

platform::Status ValidateToolCall(const core::ToolCall& call) {
  return core::CheckToolCallShape(kPrefix, call.id, call.name, call.args_json);
}

platform::Status ValidateToolContext(std::span<const core::Message> messages) {
  // std::less<> lets contains() take the trimmed string_view directly, without building a
  // std::string for each lookup.
  std::set<std::string, std::less<>> called;
  for (const core::Message& message : messages) {
    if (message.role == core::kRoleAssistant) {
      // The calls' parts themselves: the whole conversation is checked before
      // every model call, and the decoded arguments that Message::ToolCalls
      // would parse are not needed here.
      const std::vector<const event::ToolCallEvent*> calls = ToolCallParts(message);
      // Every call of the message is checked before any of its ids is remembered, so the first bad
      // call ends the walk with its error.
      for (const event::ToolCallEvent* call : calls) {
        PLATFORM_RETURN_IF_ERROR(core::CheckToolCallShape(kPrefix, call->id, call->tool_name, call->args_json));
      }
      for (const event::ToolCallEvent* call : calls) {
        std::string_view id = TrimSpace(call->id);
        // Blank ids are never stored, so a blank result id can never match; a repeated id is
        // stored once.
        if (!id.empty()) called.emplace(id);
      }
    } else if (message.role == core::kRoleTool) {
      const event::ToolResultEvent* result = FirstToolResult(message);
      // The three checks run in this order, so a tool message that has no result part reports that
      // fault before any id fault.
      if (result == nullptr) return Error("model_fallback: tool message missing tool result");
      std::string_view id = TrimSpace(result->tool_call_id);
      if (id.empty()) return Error("model_fallback: tool message missing tool_call_id");
      if (!called.contains(id)) return Error("model_fallback: orphan tool result for call_id " + std::string(id));
    }
  }
  return {};
}

}  // namespace kelvar::middleware::model_fallback
