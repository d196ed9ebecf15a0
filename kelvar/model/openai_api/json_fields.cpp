/*
 * Reads members from parsed JSON and from raw JSON text without ever failing: a member that is
 * missing or of the wrong type becomes an empty value. Member returns one shared static null for
 * every miss, and the typed getters build on it. RawMember splits the text at top level and
 * returns a slice of the input.
 */
#include "kelvar/model/openai_api/json_fields.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::model::openai_api {

const nlohmann::json& Member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::optional<std::string> OptString(const nlohmann::json& object, const char* key) {
  const nlohmann::json& v = Member(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string String(const nlohmann::json& object, const char* key) { return OptString(object, key).value_or(""); }

int64_t Int(const nlohmann::json& object, const char* key) {
  const nlohmann::json& v = Member(object, key);
  if (!v.is_number()) return 0;
  // A float is cut toward zero by the cast, so 2.9 gives 2 and -2.9 gives -2.
  return v.is_number_float() ? static_cast<int64_t>(v.get<double>()) : v.get<int64_t>();
}

std::string_view RawMember(std::string_view json, std::string_view name) {
  // The whole object is split again on each call, and text that does not split reads as having no
  // such member.
  auto members = platform::json::SplitObject(json);
  if (!members.ok()) return {};
  for (const platform::json::RawMember& m : *members) {
    if (m.name == name) return m.raw;
  }
  return {};
}

}  // namespace kelvar::model::openai_api
