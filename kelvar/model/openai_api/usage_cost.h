// -----------------------------------------------------------------------------
// File: usage_cost.h
// -----------------------------------------------------------------------------
//
// The cost in US dollars that some OpenAI-compatible gateways add to the
// usage object of an answer, as "cost" or "cost_usd", a number or a string.
// Both wire protocols read it here, from the usage object's tree.
//
// Example:
//
//   auto usage = platform::json::Parse(R"({"total_tokens":15,"cost":0.0021})");
//   ExtractUsageCost(&*usage);   // 0.0021
//
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_USAGE_COST_H_
#define KELVAR_MODEL_OPENAI_API_USAGE_COST_H_

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvar::model::openai_api {

// The cost of a usage object: its member "cost", else "cost_usd", each looked
// up by its exact name (the last when repeated, as the tree keeps it). Not
// found (nullopt) when neither exists, or for a null pointer or a value that
// is no object (a chunk without usage). A found member is read as a decimal
// number: a JSON number, or the content of a JSON string; null and every text
// that is not a finite number give 0.
std::optional<double> ExtractUsageCost(const nlohmann::json* usage);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_USAGE_COST_H_
