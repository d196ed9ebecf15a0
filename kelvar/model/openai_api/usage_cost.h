// -----------------------------------------------------------------------------
// File: usage_cost.h
// -----------------------------------------------------------------------------
//
// The cost in US dollars that some OpenAI-compatible gateways add to the
// usage object of an answer, as "cost" or "cost_usd", a number or a string.
//
// Example:
//
//   ExtractUsageCostFromRawJSON(R"({"total_tokens":15,"cost":0.0021})");  // 0.0021
//   ExtractUsageCostFromRawJSON(R"({"cost_usd":"0.5"})");                // 0.5
//   ExtractUsageCostFromRawJSON(R"({"total_tokens":15})");               // nullopt
//
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_USAGE_COST_H_
#define KELVAR_MODEL_OPENAI_API_USAGE_COST_H_

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvar::model::openai_api {

// The cost of a usage object given as raw JSON text: its top-level member
// "cost", else "cost_usd". Not found (nullopt) when neither exists or the text
// is not a JSON object. A found member is read as a decimal number: a JSON
// number as written, or the content of a JSON string; null and every text that
// is not a finite number give 0.
std::optional<double> ExtractUsageCostFromRawJSON(std::string_view raw);

// The same for a usage object that is already parsed; a null pointer or a
// JSON null (a chunk without usage) gives nullopt.
std::optional<double> ExtractUsageCost(const nlohmann::json* usage);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_USAGE_COST_H_
