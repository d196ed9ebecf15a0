// -----------------------------------------------------------------------------
// File: args.h
// -----------------------------------------------------------------------------
//
// Decodes the argument text a model sends to a repair tool into the fields of
// the tool's record. Two forms are read: a JSON object (members matched by
// exact name, unknown ones skipped, a field given twice refused) and a JSON
// array (the fields in declaration order; missing trailing elements take
// their defaults). Blank text is read as {} for a record without fields.
// Error texts: "missing field `NAME`", "duplicate field
// `NAME`", "invalid type: TYPE, expected WHAT", "invalid length N, expected
// struct RECORD with K element(s)", "invalid type: TYPE, expected struct
// RECORD", and the JSON reader's syntax errors.
//
// Example:
//
//   static const Field kFields[] = {{"path", FieldType::kString, true}, {"max_bytes", FieldType::kUnsigned, false}};
//   auto args = DecodeArgs(text, "ReadFileArgs", kFields);
//   if (!args.ok()) return args.error();
//   std::string path = args->String("path");

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_ARGS_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_ARGS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumora_doctor::repair::tools {

enum class FieldType {
  kString,        // required text
  kOptionalText,  // text or null (none)
  kStringList,    // array of texts; empty when absent
  kUnsigned,      // non-negative integer (null refused)
  kBool,
};

struct Field {
  const char* name;
  FieldType type;
  bool required;
};

class DecodedArgs {
 public:
  // Values of absent or null fields: "", nullopt, {}, `fallback`, false.
  std::string String(const std::string& name) const;
  std::optional<std::string> OptionalText(const std::string& name) const;
  std::vector<std::string> StringList(const std::string& name) const;
  uint64_t Unsigned(const std::string& name, uint64_t fallback) const;
  bool Bool(const std::string& name) const;

 private:
  friend platform::Result<DecodedArgs> DecodeArgs(std::string_view, std::string_view, std::span<const Field>);
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::vector<std::string>> lists_;
  std::map<std::string, uint64_t> numbers_;
  std::map<std::string, bool> bools_;
};

platform::Result<DecodedArgs> DecodeArgs(std::string_view text, std::string_view record, std::span<const Field> fields);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_ARGS_H_
