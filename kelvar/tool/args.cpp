#include "kelvar/tool/args.h"

#include <cmath>

namespace kelvar::tool::args_internal {

platform::Error TypeMismatch(const nlohmann::json& got, std::string_view path, std::string_view want) {
  return platform::Error("json: cannot unmarshal " + platform::json::TypeName(got) + " into field " +
                         std::string(path) + " of type " + std::string(want));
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
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      bool last_group = i + 4 == text.size();
      if (c == '=' && last_group && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++pad;
        group <<= 6;
        continue;
      }
      int v = sextet(c);
      if (v < 0 || pad > 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

std::string JoinPath(std::string_view path, std::string_view name) {
  if (path.empty()) return std::string(name);
  return std::string(path) + "." + std::string(name);
}

}  // namespace kelvar::tool::args_internal
