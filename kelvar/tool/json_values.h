// -----------------------------------------------------------------------------
// File: json_values.h
// -----------------------------------------------------------------------------
//
// A small JSON helper for tool definitions.
//
// Value turns a value into plain JSON values (maps with keys in byte order,
// lists, numbers, strings, booleans, null) by writing it as JSON and reading
// the text back. "Any value" here is a nlohmann value, a null pointer, or a
// record T with a writer found by argument-dependent lookup:
//
//   nlohmann::ordered_json ToJson(const T&);            // or nlohmann::json
//   platform::Result<nlohmann::ordered_json> ToJson(const T&);  // may fail
//
// Example:
//
//   nlohmann::json map = Value(schema);        // {"properties":...,"type":"object"}
//
// Numbers keep the integer/floating distinction of nlohmann (an integer stays
// an integer) instead of becoming doubles. Stateless and thread-safe.

#ifndef KELVAR_TOOL_JSON_VALUES_H_
#define KELVAR_TOOL_JSON_VALUES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::tool {

namespace internal {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<platform::Result<T>> : std::true_type {};

// Reads `text` back as plain values; on failure the text itself as a string.
nlohmann::json Replain(const std::string& text);
// {"_marshal_error": <error text>, "_type": <the value's type name>}.
nlohmann::json EncodeError(const platform::Error& error, const std::type_info& type);

}  // namespace internal

template <typename T>
concept JsonWritable = requires(const T& value) {
  ToJson(value);
};

// A null pointer (or an absent value) gives JSON null.
nlohmann::json Value(std::nullptr_t);
nlohmann::json Value(const nlohmann::json& value);
nlohmann::json Value(const nlohmann::ordered_json& value);

// A record: its ToJson written and read back. When ToJson fails, the map
// {"_marshal_error": <error text>, "_type": <C++ type name>}.
template <JsonWritable T>
nlohmann::json Value(const T& value) {
  auto marshalled = ToJson(value);
  if constexpr (internal::IsResult<decltype(marshalled)>::value) {
    if (!marshalled.ok()) return internal::EncodeError(marshalled.error(), typeid(T));
    return internal::Replain(platform::json::Write(*marshalled));
  } else {
    return internal::Replain(platform::json::Write(marshalled));
  }
}

template <typename T>
nlohmann::json Value(const T* value) {
  if (value == nullptr) return nullptr;
  return Value(*value);
}

template <typename T>
nlohmann::json Value(const std::shared_ptr<T>& value) {
  return Value(static_cast<const T*>(value.get()));
}

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_JSON_VALUES_H_
