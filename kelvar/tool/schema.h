// -----------------------------------------------------------------------------
// File: schema.h
// -----------------------------------------------------------------------------
//
// One node of a JSON schema, as tools describe their arguments to the model,
// and the small rules that turn a field's annotations into schema facts.
//
// Example:
//
//   Schema s{.type = "object"};
//   s.properties["path"] = Schema{.type = "string", .description = "File path."};
//   s.required.push_back("path");
//   nlohmann::json params = ToMap(s);
//   // {"properties":{"path":{"description":"File path.","type":"string"}},
//   //  "required":["path"],"type":"object"}
//
// Plain values; no locks.

#ifndef KELVAR_TOOL_SCHEMA_H_
#define KELVAR_TOOL_SCHEMA_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvar::tool {

struct Schema {
  std::string type = {};                          // "type"
  std::string description = {};                   // "description"
  std::map<std::string, Schema> properties = {};  // "properties"
  std::vector<std::string> required = {};         // "required", in field order
  std::shared_ptr<const Schema> items = {};       // "items"; null when absent
  nlohmann::json additional_properties = {};      // "additionalProperties"; null when absent
};

// The schema as a plain JSON object (keys in ascending byte order, as every
// map is written). Empty members (empty text, map or list, absent items or
// additionalProperties) are left out, so an empty Schema gives {}.
nlohmann::json ToMap(const Schema& schema);

// The property name of a field: its JSON name, trimmed, or `field_name` when
// that is empty.
std::string FieldJsonName(std::string_view json_name, std::string_view field_name);

}  // namespace kelvar::tool

#endif  // KELVAR_TOOL_SCHEMA_H_
