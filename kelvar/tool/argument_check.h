// -----------------------------------------------------------------------------
// File: argument_check.h
// -----------------------------------------------------------------------------
//
// The one check of a tool call's argument names against the schema the model
// is shown: every argument the schema marks required is given, and no
// argument the tool does not know is. A call that fails it never reaches the
// tool, so a misnamed argument ("old_string" for "old_str") is never ignored
// and a call that cannot be carried out is never answered as done.
//
// Typed definitions (func_definition.h) run it on every call; a tool that
// reads its raw call itself runs it where it decodes its arguments.
//
// Example:
//
//   static const ArgumentCheck check(Parameters());
//   if (platform::Status st = check.Check("file_edit", args); !st.ok()) {
//     result.error = st.error().text();
//     // file_edit: unknown argument "old_string"; missing required argument
//     // "old_str"; the arguments are: path (required), old_str (required),
//     // new_str (required)
//   }
//
// Immutable once made; Check may run on several threads at once.

#ifndef KELVAR_TOOL_ARGUMENT_CHECK_H_
#define KELVAR_TOOL_ARGUMENT_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace kelvar::tool {

class ArgumentCheck {
 public:
  // From a tool's parameters schema (Definition::Parameters()). The members
  // of its "properties" are the arguments the tool knows; those of its
  // "required" must be given. A top-level "additionalProperties" other than
  // false lets any other argument through. A schema that is not a JSON
  // object declares nothing, and its check lets every call through.
  explicit ArgumentCheck(const nlohmann::json& schema);

  // OK when `args` (a call's decoded arguments) passes. Arguments are matched
  // to the schema's names as the argument readers match them: exactly or,
  // failing that, without regard to ASCII case. A required argument given as
  // JSON null counts as missing; one given as an empty text is given. JSON
  // null stands for no arguments at all; any other value that is not an
  // object is left to the reader to refuse. Only the top level is checked:
  // the members of an object argument (headers, a JSON body) are the
  // argument's value. The error, "<tool>: " followed by
  //   unknown argument(s) "x", "y"        (in byte order, quoted visibly)
  //   missing required argument(s) "a"    (in schema order)
  // (either or both, apart by "; ") and "; the arguments are: " with
  // Listing(), or "; it takes no arguments" for a tool without any.
  platform::Status Check(std::string_view tool, const nlohmann::json& args) const;

  // The tool's arguments: the required ones in schema order, each followed by
  // " (required)", then the others in byte order, apart by ", "; empty for a
  // tool without arguments.
  const std::string& Listing() const { return listing_; }

 private:
  bool checks_ = false;  // the schema declares its arguments
  bool open_ = false;    // arguments it does not name are allowed
  std::vector<std::string> known_;
  std::vector<std::string> required_;
  std::string listing_;
};

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_ARGUMENT_CHECK_H_
