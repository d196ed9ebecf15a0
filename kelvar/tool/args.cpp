/*
 * Builds the kArgumentKind error texts of argument decoding and the words inside them: a received
 * JSON value described by its kind or, for a number, by its own text, and an integer field's
 * range. It also reads JSON numbers as exact integers, decodes base64 byte fields and builds the
 * dotted and bracketed paths that name nested members in those texts.
 */
#include "kelvar/tool/args.h"
#include "platform/json/json.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/text/base64.h"

namespace kelvar::tool::args_internal {

platform::Error KindMismatch(std::string_view path, std::string_view want, std::string_view got) {
  std::string text = "argument " + platform::text::Quote(path) + " takes ";
  text.append(want).append(", not ").append(got);
  return platform::Error(std::move(text), kArgumentKind);
}

platform::Error TypeMismatch(const nlohmann::json& got, std::string_view path, std::string_view want) {
  return KindMismatch(path, want, GotKind(got));
}

std::string GotKind(const nlohmann::json& got) {
  // A number is named by its own JSON text, e.g. "the number 2.5"; null and any kind not listed
  // fall to "null".
  switch (got.type()) {
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "the number " + platform::json::Write(got);
    default: return "null";
  }
}

std::string IntegerKind(__int128 min, __int128 max) {
  // The widest types take any integer a JSON reader keeps whole.
  if (min == std::numeric_limits<int64_t>::min() && max == std::numeric_limits<int64_t>::max()) return "an integer";
  // For example, a uint8_t field gives "an integer from 0 to 255".
  auto decimal = [](__int128 v) {
    return v < 0 ? std::to_string(static_cast<int64_t>(v)) : std::to_string(static_cast<uint64_t>(v));
  };
  return "an integer from " + decimal(min) + " to " + decimal(max);
}

std::optional<__int128> IntegerValue(const nlohmann::json& value) {
  // Unsigned is tested first because nlohmann's is_number_integer also holds for unsigned values,
  // and reading one above INT64_MAX as int64 would wrap.
  if (value.is_number_unsigned()) return static_cast<__int128>(value.get<uint64_t>());
  if (value.is_number_integer()) return static_cast<__int128>(value.get<int64_t>());
  if (!value.is_number_float()) return std::nullopt;
  // Integral values written with a fraction or an exponent (2.0, 1e3) count.
  double d = value.get<double>();
  // 1e2 gives 100; 1.5, inf and anything of magnitude 2^64 or more give nullopt, and everything
  // else converts to __int128 exactly.
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 0x1p64) return std::nullopt;
  return static_cast<__int128>(d);
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  auto bytes = platform::text::Base64Decode(text, /*padded=*/true);
  if (!bytes.ok()) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::string JoinPath(std::string_view path, std::string_view name) {
  // Top-level fields are named bare, e.g. "flag"; below that, "inner.count" or "by_id.7".
  if (path.empty()) return std::string(name);
  return std::string(path) + "." + std::string(name);
}

std::string ElementPath(std::string_view path, size_t index) {
  return std::string(path) + "[" + std::to_string(index) + "]";
}

}  // namespace kelvar::tool::args_internal
