// -----------------------------------------------------------------------------
// File: event.h
// -----------------------------------------------------------------------------
//
// A stream event is a small typed record: everything observable about an agent
// run, the parts of conversation messages, and the lines of session
// transcripts. Each kind of event has a fixed type string (`Name`) and knows
// how to write and read the members of its JSON `data` object; the envelope
// {"type", "data"} around it is written by envelope.h.
//
// Events are created by their producer and then shared, unchanged, between the
// run's stream, the messages that hold them and their readers, so they travel
// as `EventPtr` (std::shared_ptr). A holder that needs an independent copy
// marshals and unmarshals the event.
//
// Example (an event type of a middleware):
//
//   struct JobStatusEvent final : kelvar::event::StreamEvent {
//     static constexpr kelvar::event::StreamEventType kType = "job_status";
//     std::string task_id;
//     kelvar::event::StreamEventType Name() const override { return kType; }
//     void WriteData(kelvar::event::DataWriter& out) const override {
//       out.String("task_id", task_id);
//     }
//     platform::Status ReadData(const platform::json::ObjectReader& in) override {
//       return in.Get("task_id", &task_id);
//     }
//   };

#ifndef KELVAR_EVENT_EVENT_H_
#define KELVAR_EVENT_EVENT_H_

#include <memory>
#include <string_view>

#include "kelvar/event/data_writer.h"
#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::event {

// The type string of an event. Every event kind returns a view of static
// storage (a string literal), so the view stays valid for the whole process.
using StreamEventType = std::string_view;

class StreamEvent {
 public:
  virtual ~StreamEvent() = default;

  // The type string; a fixed property of the record's kind.
  virtual StreamEventType Name() const = 0;

  // Writes the members of the `data` object, in declared order, leaving out
  // the members that are omitted when empty. Never fails.
  virtual void WriteData(DataWriter& out) const = 0;

  // Reads the members of the `data` object into this record. Absent and null
  // members leave their field unchanged; unknown members are ignored; a member
  // of the wrong JSON type fails with the reader's error.
  virtual platform::Status ReadData(const platform::json::ObjectReader& in) = 0;

 protected:
  StreamEvent() = default;
  StreamEvent(const StreamEvent&) = default;
  StreamEvent& operator=(const StreamEvent&) = default;
};

using EventPtr = std::shared_ptr<StreamEvent>;

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_EVENT_H_
