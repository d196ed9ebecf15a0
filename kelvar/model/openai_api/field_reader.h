// -----------------------------------------------------------------------------
// File: field_reader.h
// -----------------------------------------------------------------------------
//
// Typed reads of the JSON documents a model API streams. A member that is
// absent or null reads as empty; a member of another JSON type than the
// document's record declares makes the whole document invalid, with the JSON
// reader's text ("json: cannot unmarshal number into field content of type
// string"), so that a broken answer fails the call instead of reading as an
// empty one. Integers must be integral and fit 64 bits. The first fault
// sticks: a parser reads every field it wants and checks the fault once.
// Members are found by the one member-lookup rule of records
// (platform::json::Match::kRecord).
//
// Example:
//
//   std::optional<platform::Error> fault;
//   FieldReader event(value, "ResponseStreamEvent", &fault);
//   FieldReader item(event.Object("item", "ResponseOutputItem"), "ResponseOutputItem", &fault);
//   std::string name = item.String("name");
//   int64_t index = event.Int("output_index");
//   if (fault) return Fail(*fault);
//
// A reader keeps references to its value and fault, which must outlive it.
// Safe from any thread for distinct readers.

#ifndef KELVAR_MODEL_OPENAI_API_FIELD_READER_H_
#define KELVAR_MODEL_OPENAI_API_FIELD_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace kelvar::model::openai_api {

class FieldReader {
 public:
  // `value` must be an object or null (null reads as an empty object); any
  // other value records "json: cannot unmarshal <type> into <record>".
  FieldReader(const nlohmann::json& value, std::string_view record, std::optional<platform::Error>* fault);

  // The member as a string; "" when absent or null.
  std::string String(std::string_view key);
  // The member as a string; nullopt when absent or null.
  std::optional<std::string> OptString(std::string_view key);
  // The member as an integer; 0 when absent or null.
  int64_t Int(std::string_view key);
  // The member that must be an object (named `record` in the fault) or an
  // array of `record`s; a JSON null when absent, null or faulty. The
  // reference lives as long as the reader's value.
  const nlohmann::json& Object(std::string_view key, std::string_view record);
  const nlohmann::json& Array(std::string_view key, std::string_view record);

 private:
  const nlohmann::json* Find(std::string_view key) const;
  void Fault(std::string_view key, const nlohmann::json& got, std::string_view want);

  const nlohmann::json* object_ = nullptr;  // nullptr reads as an empty object
  std::optional<platform::Error>* fault_;
};

// The text of the raw JSON string `raw` (a member's value as SplitObject
// gives it) exactly as the tree reads it: escapes decoded, invalid bytes and
// lone surrogates as U+FFFD; nullopt when `raw` is no string.
std::optional<std::string> RawString(std::string_view raw);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_FIELD_READER_H_
