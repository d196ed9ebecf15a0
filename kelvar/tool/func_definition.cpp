/*
 * Out-of-line helpers for typed tool definitions: they read a call's argument text, word decode
 * failures, and build error-only results or abort on a definition that cannot work.
 */
#include "kelvar/tool/func_definition.h"

#include <cstdio>
#include <cstdlib>

namespace kelvar::tool {

platform::Result<nlohmann::json> ParseArgsJson(std::string_view args_json) {
  // Empty text reads as null, which decoding turns into an empty record rather than a reader
  // error.
  if (args_json.empty()) return nlohmann::json();
  return platform::json::Parse(args_json);
}

std::string DecodeFailure(std::string_view tool, std::string_view prefix, const platform::Error& error) {
  // A kArgumentKind error already names the argument, so only the tool name goes before it.
  if (error.Is(kArgumentKind)) return std::string(tool) + ": " + error.text();
  return std::string(prefix) + error.text();
}

namespace func_internal {

core::ToolResult Failure(std::string call_id, std::string name, std::string error) {
  core::ToolResult result;
  result.tool_call_id = std::move(call_id);
  result.name = std::move(name);
  result.error = std::move(error);
  return result;
}

void Fatal(std::string_view what, const platform::Error& error) {
  std::fprintf(stderr, "kelvar/tool: %.*s: %s\n", static_cast<int>(what.size()), what.data(), error.text().c_str());
  std::abort();
}

}  // namespace func_internal
}  // namespace kelvar::tool
