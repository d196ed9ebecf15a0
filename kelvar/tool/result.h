// -----------------------------------------------------------------------------
// File: result.h
// -----------------------------------------------------------------------------
//
// The start of every tool answer: a result already addressed to the call.
//
// Example:
//
//   core::ToolResult result = MakeResult(&request, "file_read");
//   auto text = files->Read(args.path);
//   if (!text.ok()) { result.error = "file_read error: " + text.error().text(); return result; }
//   result.result = *text;

#ifndef KELVAR_TOOL_RESULT_H_
#define KELVAR_TOOL_RESULT_H_

#include <string_view>

#include "kelvar/core/tool_call.h"
#include "kelvar/tool/request.h"

namespace kelvar::tool {

// A result named `tool_name`; with a request, it carries the call's id and,
// when the call's name is not blank, that name exactly as called (untrimmed).
// Result, error, metadata and raw stay empty.
core::ToolResult MakeResult(const tool::Request* request, std::string_view tool_name);

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_RESULT_H_
