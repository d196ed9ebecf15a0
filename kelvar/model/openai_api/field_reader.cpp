/*
 * Reads typed members of a JSON object and records the first type mismatch in a fault slot owned
 * by the caller, instead of stopping at it. The constructor keeps a pointer to the value only when
 * that value is an object. Each getter then looks its key up through platform::json::ObjectReader
 * and returns an empty result when the member is missing. On a mismatch a getter writes the fault
 * only if none is set yet. RawString turns a quoted JSON string token into its text and calls the
 * full parser only when needed.
 */
#include "kelvar/model/openai_api/field_reader.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::model::openai_api {
namespace {

// Object and Array need something to return when a member is missing or faulty, and this one
// static null lets them return a reference that stays valid after the call.
const nlohmann::json& Null() {
  static const nlohmann::json kNull;
  return kNull;
}

}  // namespace

FieldReader::FieldReader(const nlohmann::json& value, std::string_view record, std::optional<platform::Error>* fault)
    : fault_(fault) {
  // A null value leaves object_ as nullptr, which every getter reads as an empty object. Only a
  // non-null value that is not an object records a fault, and only when no fault is set yet.
  if (value.is_object()) {
    object_ = &value;
  } else if (!value.is_null() && !*fault_) {
    *fault_ = platform::json::CannotUnmarshal(platform::json::TypeName(value), std::string(record));
  }
}

const nlohmann::json* FieldReader::Find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  auto reader = platform::json::ObjectReader::Make(*object_, "");
  return reader.ok() ? reader->Find(key) : nullptr;
}

void FieldReader::Fault(std::string_view key, const nlohmann::json& got, std::string_view want) {
  // The first fault wins, so after reading every field the caller sees the earliest mismatch.
  if (*fault_) return;
  *fault_ = platform::json::CannotUnmarshalField(platform::json::TypeName(got), std::string(key), std::string(want));
}

std::optional<std::string> FieldReader::OptString(std::string_view key) {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    Fault(key, *v, "string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::string FieldReader::String(std::string_view key) { return OptString(key).value_or(""); }

int64_t FieldReader::Int(std::string_view key) {
  if (object_ == nullptr) return 0;
  auto reader = platform::json::ObjectReader::Make(*object_, "");
  int64_t out = 0;
  if (platform::Status st = reader->Get(key, &out); !st.ok()) {
    if (!*fault_) *fault_ = st.error();
    return 0;
  }
  return out;
}

const nlohmann::json& FieldReader::Object(std::string_view key, std::string_view record) {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return Null();
  if (!v->is_object()) {
    Fault(key, *v, record);
    return Null();
  }
  return *v;
}

const nlohmann::json& FieldReader::Array(std::string_view key, std::string_view record) {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return Null();
  if (!v->is_array()) {
    // The wanted type is reported with a "[]" prefix: record "ResponseOutputItem" appears as
    // "[]ResponseOutputItem" in the fault.
    Fault(key, *v, "[]" + std::string(record));
    return Null();
  }
  return *v;
}

std::optional<std::string> RawString(std::string_view raw) {
  // A string token needs at least its two quotes, so input shorter than 2 bytes, or input not
  // opening with '"', is not a string.
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  // The last byte is taken to be the closing quote and dropped: the 4 bytes "hi" with their quotes
  // give inside = hi.
  std::string_view inside = raw.substr(1, raw.size() - 2);
  // The plain form, nearly every delta, is taken as it is.
  if (inside.find('\\') == std::string_view::npos && platform::text::IsValidUtf8(inside)) return std::string(inside);
  // Input with a backslash or invalid UTF-8 goes through the full parser, which decodes it and
  // gives nullopt unless the raw text is a single JSON string.
  auto value = platform::json::Parse(raw);
  if (!value.ok() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace kelvar::model::openai_api
