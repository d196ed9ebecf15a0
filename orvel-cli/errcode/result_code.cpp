#include "orvel-cli/errcode/result_code.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace orvel::errcode {

platform::Status CheckIntegerCode(const nlohmann::json* value, std::string_view key) {
  // A parsed tree no longer holds the text: Parse keeps a number written as
  // an integer (platform::json::IsIntegerAsWritten) as an integer, every other
  // one as a float. An integer too long for 64 bits is a float too, which no
  // int64 field takes either, with the same error.
  if (value != nullptr && value->is_number_float()) return platform::json::CannotUnmarshalField("number", key, "int64");
  return platform::OkStatus();
}

platform::Status CheckIntegerCode(std::string_view raw, std::string_view key) {
  const size_t first = raw.find_first_not_of(platform::json::kWhiteSpace);
  if (first == std::string_view::npos) return platform::OkStatus();
  const std::string_view value = raw.substr(first, raw.find_last_not_of(platform::json::kWhiteSpace) - first + 1);
  if (platform::json::IsNumber(value) && !platform::json::IsIntegerAsWritten(value)) {
    return platform::json::CannotUnmarshalField("number", key, "int64");
  }
  return platform::OkStatus();
}

}  // namespace orvel::errcode
