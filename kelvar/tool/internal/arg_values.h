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
#include "platform/text/utf8.h"

namespace kelvar::tool {

namespace args_internal {

// "json: cannot unmarshal <kind of got> into field <path> of type <want>".
platform::Error TypeMismatch(const nlohmann::json& got, std::string_view path, std::string_view want);

// The integral value of a JSON number (integral floats included), or nullopt
// for anything else.
std::optional<__int128> IntegerValue(const nlohmann::json& value);

// Standard base64 with padding, line feeds and carriage returns skipped;
// nullopt when `text` is not valid base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

std::string JoinPath(std::string_view path, std::string_view name);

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
//   static std::string TypeName();   // for error texts
//   static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path);
// Decode is never called with a JSON null (null leaves the value as it was).
template <typename T, typename Enable = void>
struct ArgValue;

template <>
struct ArgValue<bool> {
  static Schema SchemaOf() { return Schema{.type = "boolean"}; }
  static std::string TypeName() { return "bool"; }
  static platform::Status Decode(const nlohmann::json& value, bool* out, std::string_view path) {
    if (!value.is_boolean()) return args_internal::TypeMismatch(value, path, TypeName());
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
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    std::optional<__int128> v = args_internal::IntegerValue(value);
    if (!v || *v < static_cast<__int128>(std::numeric_limits<T>::min()) ||
        *v > static_cast<__int128>(std::numeric_limits<T>::max())) {
      return args_internal::TypeMismatch(value, path, TypeName());
    }
    *out = static_cast<T>(*v);
    return platform::OkStatus();
  }
};

template <typename T>
struct ArgValue<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Schema SchemaOf() { return Schema{.type = "number"}; }
  static std::string TypeName() { return sizeof(T) == 4 ? "float32" : "float64"; }
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    if (!value.is_number()) return args_internal::TypeMismatch(value, path, TypeName());
    double d = value.get<double>();
    if (d > std::numeric_limits<T>::max() || d < std::numeric_limits<T>::lowest()) {
      return args_internal::TypeMismatch(value, path, TypeName());
    }
    *out = static_cast<T>(d);
    return platform::OkStatus();
  }
};

template <>
struct ArgValue<std::string> {
  static Schema SchemaOf() { return Schema{.type = "string"}; }
  static std::string TypeName() { return "string"; }
  static platform::Status Decode(const nlohmann::json& value, std::string* out, std::string_view path) {
    if (!value.is_string()) return args_internal::TypeMismatch(value, path, TypeName());
    *out = value.get_ref<const std::string&>();
    return platform::OkStatus();
  }
};

// Any JSON value, kept as it is.
template <>
struct ArgValue<nlohmann::json> {
  static Schema SchemaOf() { return Schema{.type = "object"}; }
  static std::string TypeName() { return "interface {}"; }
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
  static platform::Status Decode(const nlohmann::json& value, std::vector<uint8_t>* out, std::string_view path) {
    if (value.is_string()) {
      auto bytes = args_internal::DecodeBase64(value.get_ref<const std::string&>());
      if (!bytes) return platform::Error("illegal base64 data in field " + std::string(path));
      *out = std::move(*bytes);
      return platform::OkStatus();
    }
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, TypeName());
    out->assign(value.size(), 0);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<uint8_t>::Decode(value[i], &(*out)[i], path));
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
  static platform::Status Decode(const nlohmann::json& value, std::vector<T>* out, std::string_view path) {
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, TypeName());
    out->clear();
    out->resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<T>::Decode(value[i], &(*out)[i], path));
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
  static platform::Status Decode(const nlohmann::json& value, std::array<T, N>* out, std::string_view path) {
    if (!value.is_array()) return args_internal::TypeMismatch(value, path, TypeName());
    for (size_t i = 0; i < N && i < value.size(); ++i) {
      if (value[i].is_null()) continue;
      PLATFORM_RETURN_IF_ERROR(ArgValue<T>::Decode(value[i], &(*out)[i], path));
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
  static platform::Status Decode(const nlohmann::json& value, Map* out, std::string_view path) {
    if (!value.is_object()) return args_internal::TypeMismatch(value, path, TypeName());
    for (const auto& [name, item] : value.items()) {
      Key key{};
      if constexpr (std::is_same_v<Key, std::string>) {
        key = name;
      } else {
        // Read by the JSON reader's own rules, so that a NUL byte does not
        // end the key early ("7\u0000x" is no 7).
        auto number = platform::json::Parse(name);
        if (!number.ok() || !number->is_number_integer()) {
          return args_internal::TypeMismatch(nlohmann::json(name), path, TypeName());
        }
        PLATFORM_RETURN_IF_ERROR(ArgValue<Key>::Decode(*number, &key, path));
      }
      Value decoded{};
      if (!item.is_null()) PLATFORM_RETURN_IF_ERROR(ArgValue<Value>::Decode(item, &decoded, path));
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
  static platform::Status Decode(const nlohmann::json& value, T*, std::string_view path) {
    return args_internal::TypeMismatch(value, path, TypeName());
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
  static platform::Status Decode(const nlohmann::json& value, T* out, std::string_view path) {
    if (!value.is_object()) return args_internal::TypeMismatch(value, path, TypeName());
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
