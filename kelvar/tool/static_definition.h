// -----------------------------------------------------------------------------
// File: static_definition.h
// -----------------------------------------------------------------------------
//
// A tool definition whose schema is built by hand and whose handler reads the
// raw call itself, for tools whose arguments an argument record cannot
// express (a shell command with free-form options, a job with open payloads).
//
// Example:
//
//   nlohmann::json params = {{"type", "object"},
//                            {"properties", {{"command", {{"type", "string"}}}}},
//                            {"required", {"command"}}};
//   auto def = std::make_shared<StaticDefinition>(
//       "shell_exec", "Run a shell command.", params,
//       [](const platform::cancel::Context& ctx, const tool::Request* req) { return RunShell(ctx, req); });
//   registry.Replace(def);
//
// Immutable once made; Invoke may run on several threads at once and calls
// the handler on the invoking thread.

#ifndef KELVAR_TOOL_STATIC_DEFINITION_H_
#define KELVAR_TOOL_STATIC_DEFINITION_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/core/tool_call.h"
#include "kelvar/tool/definition.h"
#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::tool {

// A handler of raw calls; `request` may be null.
using StaticInvokeFunc =
    std::function<platform::Result<core::ToolResult>(const platform::cancel::Context&, const tool::Request*)>;

// A hand-built schema with its text as platform::json::Append writes it,
// made once and shared: a middleware makes its definitions anew every step,
// and every model call writes each definition's schema.
class ParametersSchema {
 public:
  explicit ParametersSchema(nlohmann::json json);

  const nlohmann::json& json() const { return json_; }
  const std::string& text() const { return text_; }

 private:
  const nlohmann::json json_;
  const std::string text_;
};

class StaticDefinition final : public tool::Definition {
 public:
  StaticDefinition(std::string name, std::string description, nlohmann::json parameters, StaticInvokeFunc invoke);
  // Without a schema (Parameters() is null).
  StaticDefinition(std::string name, std::string description, std::nullptr_t, StaticInvokeFunc invoke)
      : StaticDefinition(std::move(name), std::move(description), nlohmann::json(), std::move(invoke)) {}
  // With a schema made once for many definitions.
  StaticDefinition(std::string name, std::string description, std::shared_ptr<const ParametersSchema> parameters,
                   StaticInvokeFunc invoke);

  std::string Name() const override { return def_name_; }
  std::string Description() const override { return def_description_; }
  // The schema as it was given.
  nlohmann::json Parameters() const override { return def_parameters_->json(); }
  void AppendParameters(std::string* out) const override { out->append(def_parameters_->text()); }
  // The handler's answer unchanged; without a handler a result named after
  // the definition with the error "tool invoke func is nil".
  platform::Result<core::ToolResult> Invoke(const platform::cancel::Context& ctx,
                                            const tool::Request* request) const override;

 private:
  const std::string def_name_;
  const std::string def_description_;
  const std::shared_ptr<const ParametersSchema> def_parameters_;
  const StaticInvokeFunc invoke_func_;
};

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_STATIC_DEFINITION_H_
