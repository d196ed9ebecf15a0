/*
 * Checks single tool calls and the ordering of tool results in a conversation. ValidateToolCall
 * rejects a call whose trimmed id, name or argument text is blank, or whose arguments do not split
 * as a JSON object. ValidateToolContext decodes the calls of each assistant message through
 * Message::ToolCalls and checks each one. It then remembers their trimmed ids, and a later tool
 * message must carry a non-blank call id that is already remembered.
 */
#include "kelvar/middleware/modelfallback/validate.h"

#include <set>
#include <string>

#include "kelvar/event/builtin.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::modelfallback {

namespace {

using platform::Error;
using platform::text::TrimSpace;

const event::ToolResultEvent* FirstToolResult(const core::Message& message) {
  for (const event::EventPtr& part : message.parts) {
    if (auto* result = dynamic_cast<const event::ToolResultEvent*>(part.get())) return result;
  }
  return nullptr;
}

}  // namespace

platform::Status ValidateToolCall(const core::ToolCall& call) {
  // The id is copied into a std::string so that it can be joined into the error texts below.
  const std::string id(TrimSpace(call.id));
  if (id.empty()) return Error("model_fallback: tool call missing id");
  if (TrimSpace(call.name).empty()) return Error("model_fallback: tool call " + id + " missing name");
  std::string_view args = TrimSpace(call.args_json);
  if (args.empty()) return Error("model_fallback: tool call " + id + " has empty args_json");
  // The split members are thrown away; only whether the text splits as an object matters. Its
  // error is wrapped under the prefix and the call id.
  auto members = platform::json::SplitObject(args);
  if (!members.ok()) return platform::Wrap("model_fallback: tool call " + id + " has invalid args_json", members.error());
  return {};
}

platform::Status ValidateToolContext(std::span<const core::Message> messages) {
  std::set<std::string, std::less<>> called;
  for (const core::Message& message : messages) {
    if (message.role == core::kRoleAssistant) {
      // The calls are decoded from the message parts, and every one is checked before any id is
      // stored.
      const std::vector<core::ToolCall> calls = message.ToolCalls();
      for (const core::ToolCall& call : calls) PLATFORM_RETURN_IF_ERROR(ValidateToolCall(call));
      for (const core::ToolCall& call : calls) {
        std::string_view id = TrimSpace(call.id);
        // Blank ids are not stored, so a tool result can never match one.
        if (!id.empty()) called.emplace(id);
      }
    } else if (message.role == core::kRoleTool) {
      const event::ToolResultEvent* result = FirstToolResult(message);
      if (result == nullptr) return Error("model_fallback: tool message missing tool result");
      std::string_view id = TrimSpace(result->tool_call_id);
      if (id.empty()) return Error("model_fallback: tool message missing tool_call_id");
      // A result whose id only appears in a later assistant message is still rejected, because
      // that call has not been seen yet.
      if (!called.contains(id)) return Error("model_fallback: orphan tool result for call_id " + std::string(id));
    }
  }
  return {};
}

}  // namespace kelvar::middleware::modelfallback
