// -----------------------------------------------------------------------------
// File: maps.h
// -----------------------------------------------------------------------------
//
// Shallow copies of the maps that settings and records carry, so a caller can
// change its copy without touching shared configuration.
//
// Example:
//
//   std::map<std::string, std::string> headers = CloneStringMap(cfg.default_headers);
//   headers["Content-Type"] = "application/json";

#ifndef KELVAR_TOOL_MAPS_H_
#define KELVAR_TOOL_MAPS_H_

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvar::tool {

// A new map with the same entries (empty for an empty input).
inline std::map<std::string, std::string> CloneStringMap(const std::map<std::string, std::string>& in) { return in; }

// A copy of a JSON object; null for a null or empty input (or a non-object).
inline nlohmann::json CloneAnyMap(const nlohmann::json& in) {
  if (!in.is_object() || in.empty()) return nullptr;
  return in;
}

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_MAPS_H_
