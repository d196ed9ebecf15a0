// -----------------------------------------------------------------------------
// File: arg_values.h
// -----------------------------------------------------------------------------
//
// Private to args.h: how each value type is described and decoded, and the
// record templates. Include args.h, never this file.

#ifndef KELVAR_TOOL_INTERNAL_ARG_VALUES_H_
#define KELVAR_TOOL_INTERNAL_ARG_VALUES_H_

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/tool/args.h"
#include "kelvar/tool/schema.h"
#include "platform/json/json.h"
#include "platform/result.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::tool {

namespace args_internal {

// `argument "<path>" takes <want>, not <got>` (want a Kind() text), code
// kArgumentKind.
platform::Error KindMismatch(std::string_view path, std::string_view want, std::string_view got);
// The same for the argument at `path` holding `got`, as GotKind tells it.
platform::Error TypeMismatch(const nlohmann::json& got, std::string_view path, std::string_view want);

// A JSON value as a wrong argument is told: "a string", "a boolean", "an
// object", "an array", and a number as itself ("the number 2.5").
std::string GotKind(const nlohmann::json& got);

// "an integer", or with the range of a narrower integer type "an integer
// from 0 to 255".
std::string IntegerKind(__int128 min, __int128 max);

// The integral value of a JSON number (integral floats included), or nullopt
// for anything else.
std::optional<__int128> IntegerValue(const nlohmann::json& value);

// Standard base64 with padding, line feeds and carriage returns skipped;
// nullopt when `text` is not valid base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

std::string JoinPath(std::string_view path, std::string_view name);
// "<path>[<index>]".
std::string ElementPath(std::string_view path, size_t index);

template <typename T>
struct IsStdFunction : std::false_type {};
template <typename F>
struct IsStdFunction<std::function<F>> : std::true_type {};
template <typename T>
struct IsComplex : std::false_type {};
template <typename T>
struct IsComplex<std::complex<T>> : std::true_type {};

}  // namespace args_internal

// How one value type is described and decoded. Every supported type has a
// specialisation with:
//   static Schema SchemaOf();
//   static std::string TypeName();   // the type's name, for errors of definitions
//   static std::string Kind();       // what an argument of the type takes: "an integer"
//   static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path);
// Decode is never called with a JSON null (null leaves the value as it was).
// An element of a list is told as "<path>[<index>]", a value of a map as
// "<path>.<name>".
template <typename T, typename Enable = void>
struct ArgValue;

template <>
struct ArgValue<bool> {
  static Schema SchemaOf() { return Schema{.type = "boolean"}; }
  static std::string TypeName() { return "bool"; }
  static std::string Kind() { return "a boolean"; }
  static platform::Status Decode(const nlohmann::json& value, bool* out, std::string_view path) {
    if (!value.is_boolean()) return args_internal::TypeMismatch(value, path, Kind());
    *out = value.get<bool>();
    return platform::OkStatus();
  }
};

template <typename T>
struct ArgValue<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Schema SchemaOf() { return Schema{.type = "integer"}; }
  static std::string TypeName() {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
  static std::string Kind() {
    return args_internal::IntegerKind(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    std::optional<__int128> v = args_internal::IntegerValue(value);
    if (!v || *v < static_cast<__int128>(std::numeric_limits<T>::min()) ||
        *v > static_cast<__int128>(std::numeric_limits<T>::max())) {
      return args_internal::TypeMismatch(value, path, Kind());
    }
    *out = static_cast<T>(*v);
    return platform::OkStatus();
  }
};

template <typename T>
struct ArgValue<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Schema SchemaOf() { return Schema{.type = "number"}; }
  static std::string TypeName() { return sizeof(T) == 4 ? "float32" : "float64"; }
  static std::string Kind() { return sizeof(T) == 4 ? "a number within a 32-bit float's range" : "a number"; }
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    if (!value.is_number()) return args_internal::TypeMismatch(value, path, Kind());
    double d = value.get<double>();
    if (d > std::numeric_limits<T>::max() || d < std::numeric_limits<T>::lowest()) {
      return args_internal::TypeMismatch(value, path, Kind());
    }
    *out = static_cast<T>(d);
    return platform::OkStatus();
  }
};

template <>
struct ArgValue<std::string> {
  static Schema SchemaOf() { return Schema{.type = "string"}; }
  static std::string TypeName() { return "string"; }
  static std::string Kind() { return "a string"; }
  static platform::Status Decode(const nlohmann::json& value, std::string* out, std::string_view path) {
    if (!value.is_string()) return args_internal::TypeMismatch(value, path, Kind());
    *out = value.get_ref<const std::string&>();
    return platform::OkStatus();
  }
};

// Any JSON value, kept as it is.
template <>
struct ArgValue<nlohmann::json> {
  static Schema SchemaOf() { return Schema{.type = "object"}; }
  static std::string TypeName() { return "interface {}"; }
  static std::string Kind() { return "any JSON value"; }
  static platform::Status Decode(const nlohmann::json& value, nlohmann::json* out, std::string_view) {
    *out = value;
    return platform::OkStatus();
  }
};

// A byte list travels as base64 text (a JSON list of numbers is read too).
template <>
struct ArgValue<std::vector<uint8_t>> {
  static Schema SchemaOf() { return Schema{.type = "string"}; }
  static std::string TypeName() { return "[]uint8"; }
  static std::string Kind() { return "a base64 string"; }
  static platform::Status Decode(const nlohmann::json& value, std::vector<uint8_t>* out, std::string_view path) {
    if (value.is_string()) {
      auto bytes = args_internal::DecodeBase64(value.get_ref<const std::string&>());
      if (!bytes) return platform::Error("illegal base64 data in field " + std::string(path));
      *out = std::move(*bytes);
      return platform::OkStatus();
    }
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, Kind());
    out->assign(value.size(), 0);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<uint8_t>::Decode(value[i], &(*out)[i], args_internal::ElementPath(path, i)));
    }
    return platform::OkStatus();
  }
};

template <typename T>
struct ArgValue<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static Schema SchemaOf() {
    return Schema{.type = "array", .items = std::make_shared<const Schema>(ArgValue<T>::SchemaOf())};
  }
  static std::string TypeName() { return "[]" + ArgValue<T>::TypeName(); }
  static std::string Kind() { return "an array"; }
  static platform::Status Decode(const nlohmann::json& value, std::vector<T>* out, std::string_view path) {
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, Kind());
    out->clear();
    out->resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<T>::Decode(value[i], &(*out)[i], args_internal::ElementPath(path, i)));
    }
    return platform::OkStatus();
  }
};

// Fixed arrays: extra JSON elements are ignored, missing ones stay empty.
template <typename T, size_t N>
struct ArgValue<std::array<T, N>> {
  static Schema SchemaOf() {
    if constexpr (std::is_same_v<T, uint8_t>) {
      return Schema{.type = "string"};
    } else {
      return Schema{.type = "array", .items = std::make_shared<const Schema>(ArgValue<T>::SchemaOf())};
    }
  }
  static std::string TypeName() { return "[" + std::to_string(N) + "]" + ArgValue<T>::TypeName(); }
  static std::string Kind() { return "an array"; }
  static platform::Status Decode(const nlohmann::json& value, std::array<T, N>* out, std::string_view path) {
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, Kind());
    for (size_t i = 0; i < N && i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<T>::Decode(value[i], &(*out)[i], args_internal::ElementPath(path, i)));
    }
    return platform::OkStatus();
  }
};

template <typename Map>
struct ArgMapValue {
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;
  static_assert(std::is_same_v<Key, std::string> || (std::is_integral_v<Key> && !std::is_same_v<Key, bool>),
                "argument maps need text or integer keys");
  static Schema SchemaOf() {
    return Schema{.type = "object", .additional_properties = ToMap(ArgValue<Value>::SchemaOf())};
  }
  static std::string TypeName() { return "map[" + ArgValue<Key>::TypeName() + "]" + ArgValue<Value>::TypeName(); }
  static std::string Kind() {
    if constexpr (std::is_same_v<Key, std::string>) {
      return "an object";
    } else {
      return "an object whose names are integers";
    }
  }
  static platform::Status Decode(const nlohmann::json& value, Map* out, std::string_view path) {
    if (!value.is_object()) return args_internal::TypeMismatch(value, path, Kind());
    for (const auto& [name, item] : value.items()) {
      const std::string item_path = args_internal::JoinPath(path, name);
      Key key{};
      if constexpr (std::is_same_v<Key, std::string>) {
        key = name;
      } else {
        // Read by the JSON reader's own rules, so that a NUL byte does not
        // end the key early ("7\u0000x" is no 7).
        auto number = platform::json::Parse(name);
        if (!number.ok() || !number->is_number_integer()) {
          return args_internal::KindMismatch(path, Kind(), "the name " + platform::text::Quote(name));
        }
        PLATFORM_RETURN_IF_ERROR(ArgValue<Key>::Decode(*number, &key, item_path));
      }
      Value decoded{};
      if (!item.is_null()) PLATFORM_RETURN_IF_ERROR(ArgValue<Value>::Decode(item, &decoded, item_path));
      (*out)[std::move(key)] = std::move(decoded);
    }
    return platform::OkStatus();
  }
};
template <typename K, typename V, typename C, typename A>
struct ArgValue<std::map<K, V, C, A>> : ArgMapValue<std::map<K, V, C, A>> {};
template <typename K, typename V, typename H, typename E, typename A>
struct ArgValue<std::unordered_map<K, V, H, E, A>> : ArgMapValue<std::unordered_map<K, V, H, E, A>> {};

// An optional value plays the part of a pointer: the schema of what it holds,
// empty until a non-null value is read.
template <typename T>
struct ArgValue<std::optional<T>> {
  static Schema SchemaOf() { return ArgValue<T>::SchemaOf(); }
  static std::string TypeName() { return "*" + ArgValue<T>::TypeName(); }
  static std::string Kind() { return ArgValue<T>::Kind(); }
  static platform::Status Decode(const nlohmann::json& value, std::optional<T>* out, std::string_view path) {
    if (!out->has_value()) out->emplace();
    return ArgValue<T>::Decode(value, &**out, path);
  }
};

// Types JSON cannot carry: listed in the schema without a type; any value but
// null fails to decode.
template <typename T>
struct ArgValue<T, std::enable_if_t<args_internal::IsStdFunction<T>::value || args_internal::IsComplex<T>::value>> {
  static Schema SchemaOf() { return Schema{}; }
  static std::string TypeName() { return args_internal::IsComplex<T>::value ? "complex" : "func"; }
  static std::string Kind() { return "no value"; }
  static platform::Status Decode(const nlohmann::json& value, T*, std::string_view path) {
    return args_internal::TypeMismatch(value, path, Kind());
  }
};

// ---- Records ----------------------------------------------------------------

template <ArgsRecord R>
Schema RecordSchema();
template <ArgsRecord R>
platform::Status DecodeRecord(const nlohmann::json& object, R* out, std::string_view path);

template <typename T>
struct ArgValue<T, std::enable_if_t<ArgsRecord<T>>> {
  static Schema SchemaOf() { return RecordSchema<T>(); }
  static std::string TypeName() { return "struct"; }
  static std::string Kind() { return "an object"; }
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    if (!value.is_object()) return args_internal::TypeMismatch(value, path, Kind());
    return DecodeRecord(value, out, path);
  }
};

namespace args_internal {

template <typename Spec>
void AddProperty(Schema& schema, const Spec& spec) {
  if (spec.options.skip) return;
  std::string name = FieldJsonName(spec.options.json, spec.name);
  Schema property = ArgValue<typename Spec::ValueType>::SchemaOf();
  std::string_view description = platform::text::TrimSpace(spec.options.description);
  if (!description.empty()) property.description = std::string(description);
  schema.properties[name] = std::move(property);
  if (spec.options.required) schema.required.push_back(name);
}

template <typename R, typename Spec>
platform::Status DecodeField(const platform::json::ObjectReader& reader, const Spec& spec, R* out,
                             std::string_view path) {
  if (spec.options.skip) return platform::OkStatus();
  std::string name = FieldJsonName(spec.options.json, spec.name);
  const nlohmann::json* value = reader.Find(name);
  if (value == nullptr) return platform::OkStatus();
  return ArgValue<typename Spec::ValueType>::Decode(*value, &(out->*spec.member), JoinPath(path, name));
}

}  // namespace args_internal

template <ArgsRecord R>
Schema RecordSchema() {
  Schema schema{.type = "object"};
  std::apply([&](const auto&... spec) { (args_internal::AddProperty(schema, spec), ...); }, R::Fields());
  return schema;
}

template <ArgsRecord R>
platform::Status DecodeRecord(const nlohmann::json& object, R* out, std::string_view path) {
  auto reader = platform::json::ObjectReader::Make(object, path.empty() ? "tool arguments" : path);
  if (!reader.ok()) return reader.error();
  platform::Status status;
  std::apply(
      [&](const auto&... spec) { (void)((status = args_internal::DecodeField(*reader, spec, out, path)).ok() && ...); },
      R::Fields());
  return status;
}

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_INTERNAL_ARG_VALUES_H_
