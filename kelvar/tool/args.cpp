#include "kelvar/tool/args.h"
#include "platform/json/json.h"

#include <cmath>

#include "platform/text/base64.h"

namespace kelvar::tool::args_internal {

platform::Error TypeMismatch(const nlohmann::json& got, std::string_view path, std::string_view want) {
  return platform::json::CannotUnmarshalField(platform::json::TypeName(got), std::string(path), std::string(want));
}

std::optional<__int128> IntegerValue(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<__int128>(value.get<uint64_t>());
  if (value.is_number_integer()) return static_cast<__int128>(value.get<int64_t>());
  if (!value.is_number_float()) return std::nullopt;
  // Integral values written with a fraction or an exponent (2.0, 1e3) count.
  double d = value.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 0x1p64) return std::nullopt;
  return static_cast<__int128>(d);
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  auto bytes = platform::text::Base64Decode(text, /*padded=*/true);
  if (!bytes.ok()) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::string JoinPath(std::string_view path, std::string_view name) {
  if (path.empty()) return std::string(name);
  return std::string(path) + "." + std::string(name);
}

}  // namespace kelvar::tool::args_internal
