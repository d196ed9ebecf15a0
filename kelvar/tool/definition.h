// -----------------------------------------------------------------------------
// File: definition.h
// -----------------------------------------------------------------------------
//
// A tool as the model sees it and as the run loop calls it: a name, a
// description, a JSON schema of its arguments, and Invoke.
//
// Two kinds exist: typed definitions over an argument record
// (func_definition.h) and hand-built ones (static_definition.h).
//
// Example:
//
//   for (const DefinitionPtr& def : registry.Definitions()) {
//     request_tools.push_back({def->Name(), def->Description(), def->Parameters()});
//   }
//
// Definitions are immutable once made and may be invoked from several threads
// at once; a tool that shares state across calls guards it itself.

#ifndef KELVAR_TOOL_DEFINITION_H_
#define KELVAR_TOOL_DEFINITION_H_

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/core/tool_call.h"
#include "kelvar/tool/request.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::tool {

class Definition {
 public:
  virtual ~Definition() = default;

  // The text offered to the model.
  virtual std::string Description() const = 0;

  // Answers one call. A tool's own failure is the result's `error` text, not
  // an error of Invoke; an error returned here is turned into the result's
  // error text by the tool stage. `request` may be null.
  virtual platform::Result<core::ToolResult> Invoke(const platform::cancel::Context& ctx,
                                                    const Request* request) const = 0;

  // The name under which the model calls the tool.
  virtual std::string Name() const = 0;

  // The JSON-schema object of the arguments (a JSON object), or null.
  virtual nlohmann::json Parameters() const = 0;

  // Appends Parameters() as platform::json::Append writes it ("null" for
  // none). Every model call writes every tool's schema: definitions that
  // keep their schema's text write it from there.
  virtual void AppendParameters(std::string* out) const;
};

using DefinitionPtr = std::shared_ptr<const Definition>;

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_DEFINITION_H_
