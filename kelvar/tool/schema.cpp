#include "kelvar/tool/schema.h"

#include "platform/text/utf8.h"

namespace kelvar::tool {

nlohmann::json ToMap(const Schema& schema) {
  nlohmann::json out = nlohmann::json::object();
  if (!schema.type.empty()) out["type"] = schema.type;
  if (!schema.description.empty()) out["description"] = schema.description;
  if (!schema.properties.empty()) {
    nlohmann::json& properties = out["properties"];
    for (const auto& [name, property] : schema.properties) properties[name] = ToMap(property);
  }
  if (!schema.required.empty()) out["required"] = schema.required;
  if (schema.items) out["items"] = ToMap(*schema.items);
  if (!schema.additional_properties.is_null()) out["additionalProperties"] = schema.additional_properties;
  return out;
}

std::string FieldJsonName(std::string_view json_tag, std::string_view field_name, bool* skip) {
  *skip = json_tag == "-";
  if (*skip) return {};
  std::string_view name = json_tag.substr(0, json_tag.find(','));
  name = platform::text::TrimSpace(name);
  return std::string(name.empty() ? field_name : name);
}

bool ParseBoolTag(std::string_view tag) {
  std::string value = platform::text::AsciiLower(platform::text::TrimSpace(tag));
  return value == "1" || value == "y" || value == "yes" || value == "true";
}

}  // namespace kelvar::tool
