#include "orvel-cli/errcode/result_code.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace orvel::errcode {

platform::Status CheckIntegerCode(const nlohmann::json* value, std::string_view key) {
  // The JSON reader keeps integers written as integers; every other number
  // it holds as a float.
  if (value != nullptr && value->is_number_float()) return platform::json::CannotUnmarshalField("number", key, "int64");
  return platform::OkStatus();
}

platform::Status CheckIntegerCode(std::string_view raw, std::string_view key) {
  const size_t first = raw.find_first_not_of(platform::json::kWhiteSpace);
  if (first == std::string_view::npos) return platform::OkStatus();
  const char c = raw[first];
  const bool number = c == '-' || (c >= '0' && c <= '9');
  if (number && raw.find_first_of(".eE", first) != std::string_view::npos) {
    return platform::json::CannotUnmarshalField("number", key, "int64");
  }
  return platform::OkStatus();
}

}  // namespace orvel::errcode
