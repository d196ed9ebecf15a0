// -----------------------------------------------------------------------------
// File: tool_call.h
// -----------------------------------------------------------------------------
//
// A tool call the model asked for, and the answer a tool gives to it.
//
// Example:
//
//   for (const ToolCall& call : message.ToolCalls()) {
//     ToolResult result{.tool_call_id = call.id, .name = call.name, .result = "done"};
//   }
//
// Plain records without locks; JSON keys in the comments, each member omitted
// from the JSON form when empty.

#ifndef KELVAR_CORE_TOOL_CALL_H_
#define KELVAR_CORE_TOOL_CALL_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kelvar::core {

struct ToolCall {
  std::string id{};         // "id"
  std::string name{};       // "name"
  std::string args_json{};  // "args_json": the arguments as JSON text
  nlohmann::json args{};    // "args": args_json decoded as an object; null when absent

  bool operator==(const ToolCall&) const = default;
};

struct ToolResult {
  std::string tool_call_id{};  // "tool_call_id"
  std::string name{};          // "name": the tool's name
  std::string result{};        // "result"
  std::string error{};         // "error": the failure as text, "<tool>: <cause>"
  nlohmann::json metadata{};   // "metadata": object or null
  nlohmann::json raw{};        // "raw": any JSON value; null when absent

  bool operator==(const ToolResult&) const = default;
};

// The JSON forms, members in declared order.
// Checks the shape of a tool call a model sent: id, name and arguments, each
// trimmed, in this order: "<prefix> missing id", "<prefix> <id> missing
// name", "<prefix> <id> has empty args_json", and "<prefix> <id> has invalid
// args_json: <JSON reader's error>" when the arguments are no JSON object (the
// literal null passes). `prefix` says who checks ("model tool call"). Pure.
platform::Status CheckToolCallShape(std::string_view prefix, std::string_view id, std::string_view name,
                                    std::string_view args_json);

nlohmann::ordered_json ToJson(const ToolCall& call);
nlohmann::ordered_json ToJson(const ToolResult& result);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_TOOL_CALL_H_
