/*
 * Reads an optional gateway cost from a parsed usage object. The first of the two keys that is
 * present decides the result, and its value becomes a double. Anything that is not a finite number
 * becomes 0 instead of a failure.
 */
#include "kelvar/model/openai_api/usage_cost.h"

#include <charconv>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvar::model::openai_api {
namespace {

constexpr std::string_view kCostKeys[] = {"cost", "cost_usd"};

// A decimal number written as text; 0 for anything else.
double NumberFromText(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse, so "0.5x" stops early and gives 0. "inf" and "nan", which
  // from_chars accepts, also give 0.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

double NumberFromValue(const nlohmann::json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (value.is_string()) return NumberFromText(value.get_ref<const std::string&>());
  return 0;
}

}  // namespace

std::optional<double> ExtractUsageCost(const nlohmann::json* usage) {
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  for (std::string_view key : kCostKeys) {
    auto it = usage->find(key);
    if (it != usage->end()) return NumberFromValue(*it);
  }
  return std::nullopt;
}

}  // namespace kelvar::model::openai_api
