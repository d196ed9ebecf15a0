/*
 * Builds fixed tool definitions whose schema JSON is written to text once, at construction.
 * Invoking calls the stored handler, or returns an error result when no handler is set. The JSON
 * constructor wraps its value in a fresh ParametersSchema and delegates to the shared-schema
 * constructor.
 */
#include "kelvar/tool/static_definition.h"

#include <utility>

#include "platform/json/json.h"

namespace kelvar::tool {

// text_ is initialized from json_, which works because json_ is declared first.
ParametersSchema::ParametersSchema(nlohmann::json json) : json_(std::move(json)), text_(platform::json::Write(json_)) {}

StaticDefinition::StaticDefinition(std::string name, std::string description, nlohmann::json parameters,
                                   StaticInvokeFunc invoke)
    : StaticDefinition(std::move(name), std::move(description),
                       std::make_shared<const ParametersSchema>(std::move(parameters)), std::move(invoke)) {}

StaticDefinition::StaticDefinition(std::string name, std::string description,
                                   std::shared_ptr<const ParametersSchema> parameters, StaticInvokeFunc invoke)
    : def_name_(std::move(name)),
      def_description_(std::move(description)),
      def_parameters_(std::move(parameters)),
      invoke_func_(std::move(invoke)) {}

platform::Result<core::ToolResult> StaticDefinition::Invoke(const platform::cancel::Context& ctx,
                                                            const tool::Request* request) const {
  if (invoke_func_) return invoke_func_(ctx, request);
  core::ToolResult result;
  result.name = def_name_;
  result.error = "tool invoke func is nil";
  return result;
}

}  // namespace kelvar::tool
