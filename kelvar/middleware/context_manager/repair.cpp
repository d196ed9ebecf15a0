#include "kelvar/middleware/context_manager/repair.h"

#include <memory>
#include <set>
#include <string>

#include "kelvar/event/builtin.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::context_manager {

namespace {

using IdSet = std::set<std::string, std::less<>>;

bool IsBlank(std::string_view id) { return platform::text::TrimSpace(id).empty(); }

// The first "tool_result" part of a message, or null.
const event::ToolResultEvent* FirstToolResult(const core::Message& message) {
  for (const event::EventPtr& part : message.parts) {
    if (auto* result = dynamic_cast<const event::ToolResultEvent*>(part.get())) return result;
  }
  return nullptr;
}

// Whether `message` is a tool message whose first result answers `id`.
bool Answers(const core::Message& message, std::string_view id) {
  if (message.role != core::kRoleTool) return false;
  const event::ToolResultEvent* result = FirstToolResult(message);
  return result != nullptr && result->tool_call_id == id;
}

core::Message SyntheticAnswer(const event::ToolCallEvent& call) {
  core::Message answer;
  answer.role = std::string(core::kRoleTool);
  answer.parts.push_back(
      std::make_shared<event::ToolResultEvent>(call.id, call.tool_name, std::string(kSyntheticToolResult), ""));
  return answer;
}

// The message's "tool_call" parts, with their ids, in part order.
template <typename Fn>
void ForEachToolCall(const core::Message& message, Fn&& fn) {
  for (const event::EventPtr& part : message.parts) {
    if (auto* call = dynamic_cast<const event::ToolCallEvent*>(part.get())) fn(*call);
  }
}

void AppendAssistant(std::span<const core::Message> messages, size_t i, IdSet& answered,
                     std::vector<core::Message>& out) {
  out.push_back(messages[i]);
  ForEachToolCall(messages[i], [&](const event::ToolCallEvent& call) {
    if (IsBlank(call.id)) return;
    for (size_t j = i + 1; j < messages.size() && messages[j].role != core::kRoleAssistant; ++j) {
      if (!Answers(messages[j], call.id)) continue;
      if (answered.insert(call.id).second) out.push_back(messages[j]);
      return;
    }
    out.push_back(SyntheticAnswer(call));
  });
}

}  // namespace

std::vector<core::Message> RepairToolPairing(std::span<const core::Message> messages) {
  std::vector<core::Message> out;
  out.reserve(messages.size());
  // Ids of calls made so far. An answer whose call comes only later (or
  // never) cannot be sent where it stands: the model API would refuse the
  // whole conversation, and so would every later turn of a stored session.
  IdSet called;
  IdSet answered;
  for (size_t i = 0; i < messages.size(); ++i) {
    const core::Message& message = messages[i];
    ForEachToolCall(message, [&](const event::ToolCallEvent& call) {
      if (!IsBlank(call.id)) called.insert(call.id);
    });
    if (message.role == core::kRoleAssistant) {
      AppendAssistant(messages, i, answered, out);
      continue;
    }
    if (message.role == core::kRoleTool) {
      const event::ToolResultEvent* result = FirstToolResult(message);
      if (result == nullptr || IsBlank(result->tool_call_id)) continue;
      if (!called.contains(result->tool_call_id)) continue;
      if (!answered.insert(result->tool_call_id).second) continue;
    }
    out.push_back(message);
  }
  return out;
}

}  // namespace kelvar::middleware::context_manager
