// -----------------------------------------------------------------------------
// File: func_definition.h
// -----------------------------------------------------------------------------
//
// Typed tool definitions: a tool whose JSON arguments are decoded into an
// argument record T (args.h) before its handler runs, and whose schema is
// derived from T's field declarations.
//
// Example:
//
//   struct EditArgs {
//     std::string path, old_str, new_str;
//     static auto Fields() {
//       using tool::Field;
//       return tool::Fields(
//           Field("Path", &EditArgs::path, {.json = "path", .description = "File path.", .required = true}),
//           Field("OldStr", &EditArgs::old_str, {.json = "old_str", .description = "Old text.", .required = true}),
//           Field("NewStr", &EditArgs::new_str, {.json = "new_str", .description = "New text.", .required = true}));
//     }
//   };
//
//   registry.Replace(tool::DefinitionOrDie<EditArgs>(
//       "file_edit", "Replace the first occurrence of a string in a file.",
//       [files](const platform::cancel::Context&, const tool::Request& req, const EditArgs& args)
//           -> platform::Result<core::ToolResult> {
//         core::ToolResult result = tool::MakeResult(&req, "file_edit");
//         ...
//         return result;
//       }));
//
// A call whose arguments do not decode never reaches the handler: arguments
// that are no JSON object are answered with the error "invalid args:
// <reader's text>", an argument of the wrong kind with the tool's name
// ("memory_search: argument \"maxResults\" takes an integer, not a
// string", args.h). Nor does a call that leaves out a required argument or
// gives one the record does not declare: it is answered with
// ArgumentCheck's error ("file_edit: unknown argument \"old_string\"; ...").
//
// Definitions are immutable; Invoke may run on several threads at once, and
// the handler is called on the invoking thread.

#ifndef KELVAR_TOOL_FUNC_DEFINITION_H_
#define KELVAR_TOOL_FUNC_DEFINITION_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/core/tool_call.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/argument_check.h"
#include "kelvar/tool/definition.h"
#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::tool {

template <typename T>
using HandlerFunc =
    std::function<platform::Result<core::ToolResult>(const platform::cancel::Context&, const Request&, const T&)>;

// OK when T can carry tool arguments: an argument record. The open JSON type
// fails with "tool args type is nil", anything else with
// "tool args must be a struct, got <type>".
template <typename T>
platform::Status ArgsStructType() {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return platform::Error("tool args type is nil");
  } else if constexpr (ArgsRecord<T>) {
    return platform::OkStatus();
  } else {
    return platform::Error("tool args must be a struct, got " + ArgValue<T>::TypeName());
  }
}

// The schema of T as a plain JSON object, or the error of ArgsStructType. A
// record without fields gives {"type":"object"}.
template <typename T>
platform::Result<nlohmann::json> SchemaFromArgs() {
  PLATFORM_RETURN_IF_ERROR(ArgsStructType<T>());
  if constexpr (ArgsRecord<T>) {
    return ToMap(RecordSchema<T>());
  } else {
    return platform::Error("unreachable");
  }
}

// A call's arguments as one JSON value: the empty text gives null without
// reading; otherwise the text must hold one JSON value, and nothing but white
// space after it (the JSON reader's error).
platform::Result<nlohmann::json> ParseArgsJson(std::string_view args_json);

// Decodes arguments read by ParseArgsJson into a fresh T: null gives T with
// every field empty; anything else must be an object. A member of the wrong
// kind fails with the code kArgumentKind (args.h), which DecodeFailure tells
// behind the tool's name.
template <typename T>
platform::Result<T> DecodeArgsValue(const nlohmann::json& args) {
  PLATFORM_RETURN_IF_ERROR(ArgsStructType<T>());
  if constexpr (ArgsRecord<T>) {
    T out{};
    if (args.is_null()) return out;
    PLATFORM_RETURN_IF_ERROR(DecodeRecord(args, &out, ""));
    return out;
  } else {
    return platform::Error("unreachable");
  }
}

// Decodes `args_json` into a fresh T: ParseArgsJson, then DecodeArgsValue.
// It checks kinds only; the names of the arguments are ArgumentCheck's.
template <typename T>
platform::Result<T> DecodeArgs(std::string_view args_json) {
  PLATFORM_RETURN_IF_ERROR(ArgsStructType<T>());
  auto args = ParseArgsJson(args_json);
  if (!args.ok()) return args.error();
  return DecodeArgsValue<T>(*args);
}

// The answer of a tool to arguments DecodeArgsValue refused: an argument of
// the wrong kind (code kArgumentKind) behind the tool's name, "<tool>:
// argument \"maxResults\" takes an integer, not a string", as ArgumentCheck
// tells a missing or an unknown one; any other fault (arguments that are no
// object) behind `prefix`, with the reader's text ("invalid args: json:
// cannot unmarshal array into tool arguments"). Every tool that decodes an
// argument record answers through here.
std::string DecodeFailure(std::string_view tool, std::string_view prefix, const platform::Error& error);

namespace func_internal {
// A result that carries only an error text.
core::ToolResult Failure(std::string call_id, std::string name, std::string error);

// Reports a definition that cannot work as the programming error it is, then
// aborts.
[[noreturn]] void Fatal(std::string_view what, const platform::Error& error);
}  // namespace func_internal

template <typename T>
class FuncDefinition final : public Definition {
 public:
  FuncDefinition(std::string name, std::string description, HandlerFunc<T> invoke)
      : def_name_(std::move(name)), def_description_(std::move(description)), invoke_func_(std::move(invoke)) {}

  std::string Name() const override { return def_name_; }
  std::string Description() const override { return def_description_; }

  // Derived once per argument type (it depends on T alone: its declared
  // fields), since every model call asks for it; each call gets a copy.
  // Aborts when T cannot carry arguments, which MakeDefinition has already
  // ruled out.
  nlohmann::json Parameters() const override {
    static const platform::Result<nlohmann::json> schema = SchemaFromArgs<T>();
    if (!schema.ok()) func_internal::Fatal("tool " + def_name_ + " parameters", schema.error());
    return *schema;
  }
  // Written once per argument type, like the schema itself.
  void AppendParameters(std::string* out) const override {
    static const std::string text = platform::json::Write(Parameters());
    out->append(text);
  }

  // Without a request: error "tool request is nil"; without a handler: "tool
  // invoke func is nil"; arguments that are no JSON: "invalid args: ...";
  // arguments that fail the schema's ArgumentCheck: its error, behind the
  // definition's name; arguments that do not decode: DecodeFailure's text,
  // with the definition's name. Failures are named after the call (or the
  // definition when the call has no name). Otherwise the handler's answer,
  // unchanged.
  platform::Result<core::ToolResult> Invoke(const platform::cancel::Context& ctx,
                                            const Request* request) const override {
    if (request == nullptr) return func_internal::Failure("", def_name_, "tool request is nil");
    if (!invoke_func_) return func_internal::Failure(request->call.id, def_name_, "tool invoke func is nil");
    const std::string& answer_name = request->call.name.empty() ? def_name_ : request->call.name;
    auto json = ParseArgsJson(request->call.args_json);
    if (!json.ok()) {
      return func_internal::Failure(request->call.id, answer_name, "invalid args: " + json.error().text());
    }
    // Made from the schema the model is shown, once per argument type like
    // the schema itself.
    static const ArgumentCheck check(Parameters());
    if (platform::Status names = check.Check(def_name_, *json); !names.ok()) {
      return func_internal::Failure(request->call.id, answer_name, names.error().text());
    }
    auto args = DecodeArgsValue<T>(*json);
    if (!args.ok()) {
      return func_internal::Failure(request->call.id, answer_name,
                                    DecodeFailure(def_name_, "invalid args: ", args.error()));
    }
    return invoke_func_(ctx, *request, *args);
  }

 private:
  const std::string def_name_;
  const std::string def_description_;
  const HandlerFunc<T> invoke_func_;
};

// A typed definition, or the first of "tool name is required" (the empty name;
// blanks are a name), "tool handler is required" and the errors of
// ArgsStructType. The description may be empty.
template <typename T>
platform::Result<DefinitionPtr> MakeDefinition(std::string name, std::string description, HandlerFunc<T> handler) {
  if (name.empty()) return platform::Error("tool name is required");
  if (!handler) return platform::Error("tool handler is required");
  PLATFORM_RETURN_IF_ERROR(ArgsStructType<T>());
  return DefinitionPtr(
      std::make_shared<FuncDefinition<T>>(std::move(name), std::move(description), std::move(handler)));
}

// MakeDefinition for definitions that cannot fail unless the program is wrong:
// any error aborts the process with a message on standard error.
template <typename T>
DefinitionPtr DefinitionOrDie(std::string name, std::string description, HandlerFunc<T> handler) {
  auto definition = MakeDefinition<T>(name, std::move(description), std::move(handler));
  if (!definition.ok()) func_internal::Fatal("tool " + name, definition.error());
  return std::move(*definition);
}

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_FUNC_DEFINITION_H_
