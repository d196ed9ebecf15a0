// -----------------------------------------------------------------------------
// File: data_writer.h
// -----------------------------------------------------------------------------
//
// Writes the members of an event's `data` object straight into a line buffer,
// in the order of the calls, with the JSON conventions of platform/json (<, >
// and & escaped, shortest floats, maps in byte order). Writing events is on the
// path of every turn, so this avoids building a JSON tree per event.
//
// The writer emits members only; the caller owns the surrounding braces.
//
// Example:
//
//   void ToolStartEvent::WriteData(DataWriter& out) const {
//     out.String("tool_call_id", tool_call_id);
//     out.String("tool_name", tool_name);
//   }
//
// The *OmitEmpty variants leave the member out when the value is empty: the
// empty string, 0, an empty list, or a JSON null / empty object / empty array.

#ifndef KELVAR_EVENT_DATA_WRITER_H_
#define KELVAR_EVENT_DATA_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvar::event {

class DataWriter {
 public:
  // Appends to `*out`, which must outlive the writer.
  explicit DataWriter(std::string* out) : out_(out) {}

  void String(std::string_view key, std::string_view value);
  void Int(std::string_view key, int64_t value);
  void Double(std::string_view key, double value);
  void Bool(std::string_view key, bool value);
  void Strings(std::string_view key, const std::vector<std::string>& values);
  // Any JSON value, written by platform::json::Write.
  void Json(std::string_view key, const nlohmann::json& value);

  void StringOmitEmpty(std::string_view key, std::string_view value);
  void IntOmitEmpty(std::string_view key, int64_t value);
  void StringsOmitEmpty(std::string_view key, const std::vector<std::string>& values);
  void JsonOmitEmpty(std::string_view key, const nlohmann::json& value);

 private:
  void Key(std::string_view key);

  std::string* out_;
  bool first_ = true;
};

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_DATA_WRITER_H_
