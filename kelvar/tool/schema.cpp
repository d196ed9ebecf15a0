/*
 * Turns a Schema tree into JSON by recursing through properties and items, and picks a field's
 * property name.
 */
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
  // additional_properties is copied as given, so either a JSON false or a schema object passes
  // through, and only null is dropped.
  if (!schema.additional_properties.is_null()) out["additionalProperties"] = schema.additional_properties;
  return out;
}

std::string FieldJsonName(std::string_view json_name, std::string_view field_name) {
  std::string_view name = platform::text::TrimSpace(json_name);
  // For example, json_name " q " gives "q", while "  " or "" gives field_name unchanged and
  // untrimmed.
  return std::string(name.empty() ? field_name : name);
}

}  // namespace kelvar::tool
