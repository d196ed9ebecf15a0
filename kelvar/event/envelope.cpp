/*
 * Builds and parses the {"type","data"} envelope around an event. AppendEvent writes the envelope
 * text by hand around a DataWriter that fills in the data members. EventFromJson asks the registry
 * for a record of the named type and lets that record read its own members.
 */
#include "kelvar/event/envelope.h"

#include <nlohmann/json.hpp>

#include "kelvar/event/registry.h"
#include "platform/json/json.h"

namespace kelvar::event {

namespace pj = platform::json;
using platform::Error;
using platform::Result;

void AppendEvent(std::string* out, const StreamEvent& event) {
  out->append("{\"type\":");
  pj::AppendQuoted(out, event.Name());
  out->append(",\"data\":{");
  // The writer starts with no member written, so an event that writes nothing gives "data":{}.
  DataWriter data(out);
  event.WriteData(data);
  out->append("}}");
}

Result<std::string> EncodeEvent(const StreamEvent* event) {
  if (event == nullptr) return Error("stream event is nil");
  std::string out;
  AppendEvent(&out, *event);
  return out;
}

Result<EventPtr> EventFromJson(const nlohmann::json& envelope) {
  auto reader = pj::ObjectReader::Make(envelope, "event envelope");
  if (!reader.ok()) return reader.error();
  std::string type;
  if (auto st = reader->Get("type", &type); !st.ok()) return st.error();
  if (type.empty()) return Error("event type is required");
  EventPtr event = Get(type);
  // A null from the registry means no kind is registered under this type string.
  if (event == nullptr) return Error("event not registered: " + type);
  const nlohmann::json* data = reader->Find("data");
  if (data == nullptr) return event;  // absent or null: zero values
  // A data value that is present but not an object fails here, with the type string as the
  // reader's context.
  auto data_reader = pj::ObjectReader::Make(*data, type);
  if (!data_reader.ok()) return data_reader.error();
  if (auto st = event->ReadData(*data_reader); !st.ok()) return st.error();
  return event;
}

Result<EventPtr> DecodeEvent(std::string_view json) {
  auto doc = pj::Parse(json);
  if (!doc.ok()) return doc.error();
  return EventFromJson(*doc);
}

}  // namespace kelvar::event
