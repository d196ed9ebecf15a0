// -----------------------------------------------------------------------------
// File: omit_empty.h
// -----------------------------------------------------------------------------
//
// Internal to kelvar/core: helpers that build the JSON form of the run records
// member by member, in declared order, with the omit-when-empty rule (empty
// string, 0, empty list, null or empty map). Not part of the module's API.

#ifndef KELVAR_CORE_INTERNAL_OMIT_EMPTY_H_
#define KELVAR_CORE_INTERNAL_OMIT_EMPTY_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/message.h"
#include "platform/result.h"

namespace kelvar::core::internal {

inline void OmitEmpty(nlohmann::ordered_json& out, std::string_view key, const std::string& value) {
  if (!value.empty()) out[std::string(key)] = value;
}

inline void OmitEmpty(nlohmann::ordered_json& out, std::string_view key, int64_t value) {
  if (value != 0) out[std::string(key)] = value;
}

inline void OmitEmpty(nlohmann::ordered_json& out, std::string_view key, double value) {
  if (value != 0) out[std::string(key)] = value;
}

inline void OmitEmpty(nlohmann::ordered_json& out, std::string_view key, const std::vector<std::string>& value) {
  if (!value.empty()) out[std::string(key)] = value;
}

// Maps and other JSON values: left out when null or an empty object or array.
inline void OmitEmpty(nlohmann::ordered_json& out, std::string_view key, const nlohmann::json& value) {
  if (value.is_null() || ((value.is_object() || value.is_array()) && value.empty())) return;
  out[std::string(key)] = value;
}

// Messages as an array of their JSON forms; left out when there are none.
// Fails with the error of the first message that cannot be written, leaving
// `out` without the member.
inline platform::Status OmitEmptyMessages(nlohmann::ordered_json& out, std::string_view key,
                                          const std::vector<Message>& messages) {
  if (messages.empty()) return {};
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Message& message : messages) {
    auto json = ToJson(message);
    if (!json.ok()) return json.error();
    array.push_back(std::move(*json));
  }
  out[std::string(key)] = std::move(array);
  return {};
}

}  // namespace kelvar::core::internal

#endif  // KELVAR_CORE_INTERNAL_OMIT_EMPTY_H_
