// -----------------------------------------------------------------------------
// File: args.h
// -----------------------------------------------------------------------------
//
// Reading the media tool's arguments the way models actually write them:
// wrapped in an "args" object or not, the params object as an object or as
// JSON text, the resource count as a number, a text or a boolean.
//
// Example:
//
//   auto args = ParseArgs(R"({"args":{"model":"kling_v2","params":"{\"prompt\":\"cat\"}","resource_number":"2"}})");
//   // args->model "kling_v2", args->params {"prompt":"cat"}, args->resource_number 2
//
// Pure functions.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_ARGS_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_ARGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kelvar::middleware::multimodel_tool {

struct InvokeArgs {
  std::string model;      // "" when absent or of another type
  nlohmann::json params;  // an object, or null when absent or unusable
  int64_t resource_number = 0;
};

// The object the arguments are read from: null for blank text or JSON null;
// otherwise the text must be a JSON object (else the JSON reader's error, or
// "json: cannot unmarshal <type> into object"). A non-empty object under
// "args" is read instead of it; an "args" member that is not one is dropped.
// This is the object whose names the tool checks against its schema.
platform::Result<nlohmann::json> ArgumentsObject(std::string_view args_json);

// The arguments in `source` (an ArgumentsObject), each member found exactly
// or, failing that, without regard to ASCII case:
//   model            a text as it is; a number in plain decimal form; true/false
//   params           an object, or a text holding a JSON object
//   resource_number  an integer; a number cut toward zero; a whole number as
//                    text (0x, 0o, 0b prefixes, a leading 0 for octal, a
//                    fraction of zeros allowed); true 1; else 0
InvokeArgs ReadArgs(const nlohmann::json& source);

// ReadArgs of ArgumentsObject.
platform::Result<InvokeArgs> ParseArgs(std::string_view args_json);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_ARGS_H_
