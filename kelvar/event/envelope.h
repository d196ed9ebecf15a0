// -----------------------------------------------------------------------------
// File: envelope.h
// -----------------------------------------------------------------------------
//
// The wire and disk form of an event: the envelope {"type": <Name>, "data":
// {<members>}}, members in that order. Writing and reading are exact inverses
// for every registered type, so a marshal/unmarshal round trip is how callers
// deep-copy an event.
//
// Example:
//
//   auto text = EncodeEvent(std::make_shared<TextEvent>("hi"));
//   // {"type":"text","data":{"text":"hi"}}
//   auto back = DecodeEvent(*text);   // a fresh TextEvent with text "hi"
//
// All functions are stateless and thread-safe.

#ifndef KELVAR_EVENT_ENVELOPE_H_
#define KELVAR_EVENT_ENVELOPE_H_

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/event/event.h"
#include "platform/result.h"

namespace kelvar::event {

// The envelope's JSON text. A null event fails with "stream event is nil".
platform::Result<std::string> EncodeEvent(const StreamEvent* event);
inline platform::Result<std::string> EncodeEvent(const EventPtr& event) { return EncodeEvent(event.get()); }

// Appends the envelope of `event` to `*out`; the allocation-free form of
// EncodeEvent for callers that build a larger line around it.
void AppendEvent(std::string* out, const StreamEvent& event);

// Reads an envelope into a fresh event of the registered type. Errors, in the
// order they are checked: the JSON reader's error (also for a non-object
// envelope or a non-string type); "event type is required" for a missing or
// empty type; "event not registered: <type>"; the reader's error for a member
// of `data` with the wrong JSON type. A missing or null `data` gives the event
// with its zero values; members the record does not have are ignored.
platform::Result<EventPtr> DecodeEvent(std::string_view json);

// DecodeEvent of an envelope that is already parsed (a message part).
platform::Result<EventPtr> EventFromJson(const nlohmann::json& envelope);

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_ENVELOPE_H_
