/*
 * Builds a tool's starting result, addressed to its call when a request is given.
 */
#include "kelvar/tool/result.h"

#include "platform/text/utf8.h"

namespace kelvar::tool {

core::ToolResult MakeResult(const tool::Request* request, std::string_view tool_name) {
  core::ToolResult result;
  result.name = std::string(tool_name);
  if (request == nullptr) return result;
  result.tool_call_id = request->call.id;
  // Blank names keep tool_name, while a name such as "alias " is copied untrimmed.
  if (!platform::text::TrimSpace(request->call.name).empty()) result.name = request->call.name;
  return result;
}

}  // namespace kelvar::tool
