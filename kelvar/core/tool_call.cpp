#include "kelvar/core/tool_call.h"

#include "kelvar/core/json_fields.h"

namespace kelvar::core {

using json_fields::OmitEmpty;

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
  if (!result.raw.is_null()) out["raw"] = result.raw;
  return out;
}

}  // namespace kelvar::core
