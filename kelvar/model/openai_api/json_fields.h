// -----------------------------------------------------------------------------
// File: json_fields.h
// -----------------------------------------------------------------------------
//
// Lenient reads of the JSON documents a model API sends: a member that is
// absent, null or of another type than expected reads as absent, so that one
// odd field of a gateway never stops a stream. RawMember reads a member of a
// document that is still text, keeping its bytes as they were written.
//
// Example:
//
//   const nlohmann::json& item = Member(event, "item");   // null when absent
//   std::string name = String(item, "name");              // "" when absent
//   int64_t index = Int(event, "output_index");           // 0 when absent
//
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_JSON_FIELDS_H_
#define KELVAR_MODEL_OPENAI_API_JSON_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvar::model::openai_api {

// The member `key` of `object`; a JSON null when `object` is no object or
// has no such member. The reference lives as long as `object`.
const nlohmann::json& Member(const nlohmann::json& object, const char* key);

// The member as a string; nullopt when it is no string.
std::optional<std::string> OptString(const nlohmann::json& object, const char* key);

// The member as a string; "" when it is no string.
std::string String(const nlohmann::json& object, const char* key);

// The member as an integer (a fraction cut off); 0 when it is no number.
int64_t Int(const nlohmann::json& object, const char* key);

// The raw JSON text of the first top-level member `name` of the JSON object
// `json` (a slice of `json`); "" when there is none or `json` is no object.
std::string_view RawMember(std::string_view json, std::string_view name);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_JSON_FIELDS_H_
