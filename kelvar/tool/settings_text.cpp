/*
 * Joins a base URL and a path, and turns any JSON value into trimmed text.
 */
#include "kelvar/tool/settings_text.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::tool {

std::string JoinURL(std::string_view base, std::string_view path) {
  path = platform::text::TrimSpace(path);
  std::string out = platform::text::TrimTrailingSlashes(base);
  if (path.empty()) return out;
  if (path.starts_with("http://") || path.starts_with("https://")) return std::string(path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  out += '/';
  out.append(path);
  return out;
}

std::string StringFromAny(const nlohmann::json& value) {
  std::string text;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return {};
    case nlohmann::json::value_t::string: text = value.get_ref<const std::string&>(); break;
    case nlohmann::json::value_t::boolean: text = value.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: text = std::to_string(value.get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: text = std::to_string(value.get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: text = platform::json::FormatDouble(value.get<double>()); break;
    // Arrays, objects and any other type fall back to compact JSON from platform::json::Write.
    default: text = platform::json::Write(value); break;
  }
  // Trimming applies to every branch, so the string "  padded  " gives "padded".
  return std::string(platform::text::TrimSpace(text));
}

}  // namespace kelvar::tool
