/*
 * DecodeArgs parses the argument text, then takes one of two paths: an array is matched to the
 * fields by position, while an object is split into raw members, each matched to a field by exact
 * name. Both paths pass each value to the local `store` lambda. It checks the JSON type against
 * the field's FieldType and writes the value into one of DecodedArgs' four maps, which it may
 * touch as a friend. The getters read those maps back and give a default for any name never
 * stored. Type errors are worded by InvalidType from TypeText's description of the offending
 * value.
 */
#include "lumora-doctor/src/repair/tools/args.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::repair::tools {
namespace {

// Scalars carry their dumped text, so 42 gives "integer `42`" and a string keeps the quotes that
// dump adds. Arrays read as "sequence", and every other kind, objects included, reads as "map".
std::string TypeText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    // Signed and unsigned integers read alike, so -1 shows as "integer `-1`"; only the kUnsigned
    // check tells them apart.
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

platform::Error InvalidType(const nlohmann::json& value, std::string_view expected) {
  return platform::Error("invalid type: " + TypeText(value) + ", expected " + std::string(expected));
}

}  // namespace

std::string DecodedArgs::String(const std::string& name) const {
  auto it = texts_.find(name);
  return it == texts_.end() ? std::string() : it->second;
}

// Gives nullopt both when the field is absent and when it was sent as null, because `store` keeps
// no entry for a null.
std::optional<std::string> DecodedArgs::OptionalText(const std::string& name) const {
  auto it = texts_.find(name);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> DecodedArgs::StringList(const std::string& name) const {
  auto it = lists_.find(name);
  return it == lists_.end() ? std::vector<std::string>() : it->second;
}

// `fallback` applies only to an absent field; an explicit 0 is stored, so {"max_bytes":0} with
// fallback 16384 gives 0.
uint64_t DecodedArgs::Unsigned(const std::string& name, uint64_t fallback) const {
  auto it = numbers_.find(name);
  return it == numbers_.end() ? fallback : it->second;
}

bool DecodedArgs::Bool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}

platform::Result<DecodedArgs> DecodeArgs(std::string_view text, std::string_view record,
                                         std::span<const Field> fields) {
  // Models send "" as the arguments of a tool that has none.
  if (fields.empty() && platform::text::TrimSpace(text).empty()) return DecodedArgs();
  auto doc = platform::json::Parse(text);
  if (!doc.ok()) return doc.error();
  DecodedArgs out;
  // Stores one field's value; a null is "none" only for optional text.
  auto store = [&](const Field& field, const nlohmann::json& value) -> platform::Status {
    switch (field.type) {
      // A null leaves no entry, so OptionalText later yields nullopt; any other value falls
      // through to the string check.
      case FieldType::kOptionalText:
        if (value.is_null()) return platform::OkStatus();
        [[fallthrough]];
      case FieldType::kString:
        if (!value.is_string()) return InvalidType(value, "a string");
        out.texts_[field.name] = value.get<std::string>();
        return platform::OkStatus();
      case FieldType::kStringList: {
        if (!value.is_array()) return InvalidType(value, "a sequence");
        std::vector<std::string> list;
        for (const nlohmann::json& item : value) {
          if (!item.is_string()) return InvalidType(item, "a string");
          list.push_back(item.get<std::string>());
        }
        out.lists_[field.name] = std::move(list);
        return platform::OkStatus();
      }
      case FieldType::kUnsigned:
        // This is false for -1 (a signed integer), for 1.5 and for null, so each of them is
        // refused as "expected u64".
        if (!value.is_number_unsigned()) return InvalidType(value, "u64");
        out.numbers_[field.name] = value.get<uint64_t>();
        return platform::OkStatus();
      case FieldType::kBool:
        if (!value.is_boolean()) return InvalidType(value, "a boolean");
        out.bools_[field.name] = value.get<bool>();
        return platform::OkStatus();
    }
    return platform::OkStatus();
  };

  if (doc->is_array()) {
    // This ends one past the last required field, so every earlier position must be filled even
    // when it is optional. For kInstall, whose fields 0 and 1 are required, it is 2: arrays of 2
    // or 3 elements pass and ["x"] fails.
    size_t required = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required) required = i + 1;
    }
    const size_t n = doc->size();
    if (n < required || n > fields.size()) {
      // The message always names the full field count, never the minimum, e.g. "with 3 elements"
      // for ["x"] against kInstall.
      size_t k = fields.size();
      return platform::Error("invalid length " + std::to_string(n) + ", expected struct " + std::string(record) +
                             " with " + std::to_string(k) + (k == 1 ? " element" : " elements"));
    }
    // Positions follow declaration order, and the first value of the wrong type ends the decode.
    for (size_t i = 0; i < n; ++i) PLATFORM_RETURN_IF_ERROR(store(fields[i], (*doc)[i]));
    return out;
  }
  // A top-level scalar or null, e.g. 42, gives "invalid type: integer `42`, expected struct
  // RECORD".
  if (!doc->is_object()) return InvalidType(*doc, "struct " + std::string(record));

  // Members are taken from the raw text, so a name given twice reaches the duplicate check below.
  auto members = platform::json::SplitObject(text);
  if (!members.ok()) return members.error();
  std::map<std::string, bool> seen;
  for (const platform::json::RawMember& member : *members) {
    for (const Field& field : fields) {
      // Members whose names match no field are skipped without error.
      if (member.name != field.name) continue;
      // This check comes before the value is parsed, so a repeated name is refused whatever its
      // value.
      if (seen[field.name]) return platform::Error("duplicate field `" + member.name + "`");
      seen[field.name] = true;
      auto value = platform::json::Parse(member.raw);
      if (!value.ok()) return value.error();
      PLATFORM_RETURN_IF_ERROR(store(field, *value));
    }
  }
  // Runs only after every member has been stored, so a duplicate or type error is reported before
  // a missing field.
  for (const Field& field : fields) {
    if (field.required && !seen[field.name]) return platform::Error("missing field `" + std::string(field.name) + "`");
  }
  return out;
}

}  // namespace lumora_doctor::repair::tools
