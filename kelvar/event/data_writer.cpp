/*
 * Appends JSON members straight onto the caller's string, one member per call, with a comma before
 * every member but the first. Each typed writer goes through Key for the separator and the quoted
 * name. The OmitEmpty variants skip the call entirely for an empty value, so they never change the
 * separator state.
 */
#include "kelvar/event/data_writer.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::event {

namespace pj = platform::json;

// first_ is cleared by the first Key call. That first member gets no comma, and every later one
// does.
void DataWriter::Key(std::string_view key) {
  if (!first_) out_->push_back(',');
  first_ = false;
  pj::AppendQuoted(out_, key);
  out_->push_back(':');
}

void DataWriter::String(std::string_view key, std::string_view value) {
  Key(key);
  pj::AppendQuoted(out_, value);
}

void DataWriter::Int(std::string_view key, int64_t value) {
  Key(key);
  out_->append(std::to_string(value));
}

void DataWriter::Double(std::string_view key, double value) {
  Key(key);
  out_->append(pj::FormatDouble(value));
}

void DataWriter::Bool(std::string_view key, bool value) {
  Key(key);
  out_->append(value ? "true" : "false");
}

void DataWriter::Strings(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  out_->push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_->push_back(',');
    pj::AppendQuoted(out_, values[i]);
  }
  out_->push_back(']');
}

void DataWriter::Json(std::string_view key, const nlohmann::json& value) {
  Key(key);
  pj::Append(out_, value);
}

void DataWriter::StringOmitEmpty(std::string_view key, std::string_view value) {
  if (!value.empty()) String(key, value);
}

void DataWriter::IntOmitEmpty(std::string_view key, int64_t value) {
  if (value != 0) Int(key, value);
}

void DataWriter::StringsOmitEmpty(std::string_view key, const std::vector<std::string>& values) {
  if (!values.empty()) Strings(key, values);
}

void DataWriter::JsonOmitEmpty(std::string_view key, const nlohmann::json& value) {
  // Only null and empty containers are skipped. For example, {} and [] are skipped, while 0, false
  // and "" are still written.
  if (value.is_null() || ((value.is_object() || value.is_array()) && value.empty())) return;
  Json(key, value);
}

}  // namespace kelvar::event
