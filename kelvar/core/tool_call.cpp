/*
 * Checks the shape of a tool call a model sent and turns tool calls and tool results into ordered
 * JSON objects. CheckToolCallShape stops at the first problem, checking id, then name, then
 * arguments, and every message after the id includes the trimmed id. The ToJson overloads add
 * members in declaration order and leave empty ones out through OmitEmpty.
 */
#include "kelvar/core/tool_call.h"

#include "kelvar/core/internal/omit_empty.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::core {

using internal::OmitEmpty;

platform::Status CheckToolCallShape(std::string_view prefix, std::string_view id, std::string_view name,
                                    std::string_view args_json) {
  // The trimmed id is copied so it can be joined into each later message; e.g. prefix "model tool
  // call" and id " c1 " with a blank name give "model tool call c1 missing name".
  const std::string call(platform::text::TrimSpace(id));
  const std::string head = std::string(prefix) + " ";
  if (call.empty()) return platform::Error(head + "missing id");
  if (platform::text::TrimSpace(name).empty()) return platform::Error(head + call + " missing name");
  std::string_view args = platform::text::TrimSpace(args_json);
  if (args.empty()) return platform::Error(head + call + " has empty args_json");
  // Taken apart without building values: the arguments are decoded later,
  // by the tool that gets them.
  auto members = platform::json::SplitObject(args);
  if (!members.ok()) return platform::Wrap(head + call + " has invalid args_json", members.error());
  return platform::OkStatus();
}

nlohmann::ordered_json ToJson(const ToolCall& call) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  OmitEmpty(out, "id", call.id);
  OmitEmpty(out, "name", call.name);
  OmitEmpty(out, "args_json", call.args_json);
  OmitEmpty(out, "args", call.args);
  return out;
}

nlohmann::ordered_json ToJson(const ToolResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  OmitEmpty(out, "tool_call_id", result.tool_call_id);
  OmitEmpty(out, "name", result.name);
  OmitEmpty(out, "result", result.result);
  OmitEmpty(out, "error", result.error);
  OmitEmpty(out, "metadata", result.metadata);
  // raw is tested only for null, not for emptiness, so an empty object, array or string is still
  // written.
  if (!result.raw.is_null()) out["raw"] = result.raw;
  return out;
}

}  // namespace kelvar::core
