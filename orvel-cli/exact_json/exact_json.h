// -----------------------------------------------------------------------------
// File: exact_json.h
// -----------------------------------------------------------------------------
//
// JSON values that keep every number exactly as it was written. Ids on the
// data platform are integers of up to twenty digits; a parser that turns
// them into doubles (or 64-bit integers) changes them, and a request or a
// rendered table would then name another record. Objects are kept as maps
// and written with their keys in byte order.
//
// Example:
//
//   auto v = exact_json::ParseFirst(R"({"role_id": 12345678901234567890} trailing)");
//   v->members["page_option"] = ...;
//   std::string body = exact_json::Write(*v);  // {"page_option":...,"role_id":12345678901234567890}
//
// Values are plain data; functions are thread-safe.

#ifndef ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_
#define ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::exact_json {

struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  // A number's literal text, a string's decoded content, "true" or "false".
  std::string scalar{};
  std::vector<Value> items{};              // kArray
  std::map<std::string, Value> members{};  // kObject; a repeated key keeps its last value

  static Value Number(std::string literal) { return Value{Kind::kNumber, std::move(literal), {}, {}}; }
  static Value String(std::string text) { return Value{Kind::kString, std::move(text), {}, {}}; }
  static Value Object() { return Value{Kind::kObject, {}, {}, {}}; }
  bool IsObject() const { return kind == Kind::kObject; }
};

// One whole JSON document. Errors read as platform::json::Parse's.
platform::Result<Value> Parse(std::string_view text);

// The first JSON value of `text`; what follows it is ignored.
platform::Result<Value> ParseFirst(std::string_view text);

// The name of the value's type in error texts: "null", "bool", "number",
// "string", "array", "object".
std::string_view KindName(Value::Kind kind);

// Compact JSON: numbers as written, object keys in byte order, "<", ">" and
// "&" in strings escaped as \u003c, \u003e, \u0026.
std::string Write(const Value& value);

}  // namespace orvel::exact_json

#endif  // ORVEL_CLI_EXACT_JSON_EXACT_JSON_H_
