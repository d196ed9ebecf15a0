// -----------------------------------------------------------------------------
// File: args.h
// -----------------------------------------------------------------------------
//
// Argument records: how a typed tool declares its arguments once and gets
// from that one declaration both the JSON schema offered to the model and the
// decoding of the model's JSON arguments.
//
// A record is a plain struct with a static `Fields()` that lists, in
// declaration order, each field's own name, its member pointer and its
// options (all optional, see FieldOptions): the JSON member name, the
// description shown to the model, whether the member is required, and
// whether the field takes no part at all.
//
// Example (the arguments of an HTTP tool):
//
//   struct RequestArgs {
//     std::string method;
//     std::string url;
//     std::map<std::string, std::string> headers;
//     nlohmann::json json;  // any JSON value; null when not given
//     int64_t timeout_ms = 0;
//
//     static auto Fields() {
//       using tool::Field;
//       return tool::Fields(
//           Field("Method", &RequestArgs::method, {.json = "method", .description = "HTTP method."}),
//           Field("URL", &RequestArgs::url, {.json = "url", .description = "Target URL.", .required = true}),
//           Field("Headers", &RequestArgs::headers, {.json = "headers", .description = "Request headers."}),
//           Field("JSON", &RequestArgs::json, {.json = "json", .description = "JSON body."}),
//           Field("TimeoutMS", &RequestArgs::timeout_ms, {.json = "timeout_ms"}));
//     }
//   };
//
// Field value types and their schema:
//   bool                                  {"type":"boolean"}
//   any integer type (int, int64_t, ...)  {"type":"integer"}
//   float, double                         {"type":"number"}
//   std::string                           {"type":"string"}
//   std::vector<uint8_t>, std::array<uint8_t, N>
//                                         {"type":"string"} (base64 text)
//   std::vector<T>, std::array<T, N>      {"type":"array","items":<T>}
//   std::map<K, V>, std::unordered_map<K, V> with text or integer keys
//                                         {"type":"object","additionalProperties":<V>}
//   nlohmann::json (any JSON value)       {"type":"object"}
//   std::optional<T> (a pointer)          the schema of T
//   another argument record               its own object schema (nested)
//   std::function<...>, std::complex<T>   {} (listed, without a type)
// A record must not contain itself (through lists or maps): its schema would
// never end.
//
// Decoding a JSON object into a record: a member matches a field by its JSON
// name exactly or, failing that, without regard to ASCII case; members that
// match no field are ignored here (a typed definition refuses them at the top
// level before decoding, argument_check.h); a null member leaves its field as
// it was. A value of the wrong JSON kind (text for a number or a boolean, a
// fraction for an integer, an object for a text, a number out of the
// field's range) fails with the code kArgumentKind and the text
//   argument "<path>" takes <kind>, not <what it got>
// for example `argument "maxResults" takes an integer, not a string`, the
// kind in the schema's words ("a string", "an integer", "an integer from 0
// to 255", "a number", "a boolean", "an array", "an object"), the value
// got by its kind ("a string", "a boolean", "an array", "an object") or, a
// number, as itself ("the number 2.5"). Nothing is converted: "3" is no
// integer and "false" no boolean; an integer written with a fraction of
// zeros or an exponent (2.0, 1e3) is the integer it means. Nested records,
// lists and maps are read the same way, member by member; the path names a
// nested member "headers.Accept" and a list's element "ids[2]".

#ifndef KELVAR_TOOL_ARGS_H_
#define KELVAR_TOOL_ARGS_H_

#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/tool/schema.h"
#include "platform/result.h"

namespace kelvar::tool {

// The code of a decoding error that tells an argument of the wrong kind.
inline constexpr std::string_view kArgumentKind = "tool_argument_kind";

// The options of one field.
struct FieldOptions {
  // The JSON member name, trimmed; empty means the field's own name.
  std::string_view json = {};
  // Shown to the model (trimmed; blank means none).
  std::string_view description = {};
  // Listed in the schema's "required" members.
  bool required = false;
  // The field is neither described nor decoded.
  bool skip = false;
};

// One field of an argument record: its own name (used when the options give
// no JSON name), where it lives, and its options.
template <typename Record, typename Value>
struct FieldSpec {
  using ValueType = Value;
  std::string_view name;
  Value Record::*member;
  FieldOptions options;
};

template <typename Record, typename Value>
constexpr FieldSpec<Record, Value> Field(std::string_view name, Value Record::*member, FieldOptions options = {}) {
  return FieldSpec<Record, Value>{name, member, options};
}

// The list a record's Fields() returns, in declaration order.
template <typename... Specs>
constexpr std::tuple<Specs...> Fields(Specs... specs) {
  return std::tuple<Specs...>(specs...);
}

// A type that declares its fields as above.
template <typename T>
concept ArgsRecord = std::is_class_v<T> && requires {
  T::Fields();
};

// The object schema of a record: its fields as properties, in declaration
// order, the required ones listed in `required`.
template <ArgsRecord R>
Schema RecordSchema();

// Reads the members of the JSON object `object` into `out`; `path` names the
// record in error texts ("" at the top).
template <ArgsRecord R>
platform::Status DecodeRecord(const nlohmann::json& object, R* out, std::string_view path);

}  // namespace kelvar::tool

// The templates behind the contract above.
#include "kelvar/tool/internal/arg_values.h"  // IWYU pragma: export

#endif  // KELVAR_TOOL_ARGS_H_
