// -----------------------------------------------------------------------------
// File: text_members.h
// -----------------------------------------------------------------------------
//
// The members of a record whose `data` holds only texts, listed once. The
// parts of a message (text, media, tool call, tool result) are such records:
// each keeps one table of its members, and its writer, its reader and the
// quick message decoder (kelvar/core/message_decoder.h) all go by it, so that
// a member added to the table is written, read and decoded alike, and one
// left out of it is none of these.
//
// Example:
//
//   struct NoteEvent final : StreamEvent {
//     std::string title, body;
//     static constexpr TextMember<NoteEvent> kMembers[] = {
//         {"title", &NoteEvent::title}, {"body", &NoteEvent::body, kOmitEmpty}};
//     void WriteData(DataWriter& out) const override { WriteTextMembers(*this, out); }
//     platform::Status ReadData(const platform::json::ObjectReader& in) override {
//       return ReadTextMembers(*this, in);
//     }
//   };
//
// Stateless.

#ifndef KELVAR_EVENT_TEXT_MEMBERS_H_
#define KELVAR_EVENT_TEXT_MEMBERS_H_

#include <string>
#include <string_view>

#include "kelvar/event/data_writer.h"
#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::event {

inline constexpr bool kOmitEmpty = true;

// One member: its JSON name, the field that holds it, and whether the writer
// leaves it out when it is empty.
template <typename Record>
struct TextMember {
  std::string_view name;
  std::string Record::*field;
  bool omit_empty = false;
};

// Writes the members of `record` in the order of Record::kMembers.
template <typename Record>
void WriteTextMembers(const Record& record, DataWriter& out) {
  for (const TextMember<Record>& member : Record::kMembers) {
    if (member.omit_empty) {
      out.StringOmitEmpty(member.name, record.*member.field);
    } else {
      out.String(member.name, record.*member.field);
    }
  }
}

// Reads the members of Record::kMembers into `record`; the first member of
// the wrong type fails with the reader's error.
template <typename Record>
platform::Status ReadTextMembers(Record& record, const platform::json::ObjectReader& in) {
  for (const TextMember<Record>& member : Record::kMembers) {
    PLATFORM_RETURN_IF_ERROR(in.Get(member.name, &(record.*member.field)));
  }
  return {};
}

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_TEXT_MEMBERS_H_
