// -----------------------------------------------------------------------------
// File: rpc.h
// -----------------------------------------------------------------------------
//
// The records of kelvar-server's line protocol: one JSON request per input
// line, and on output responses and notifications, one JSON object per line.
// The shapes and codes are JSON-RPC 2.0's, without a version member.
//
//   request       {"id": <any JSON>, "method": "...", "params": <any JSON>}
//   response      {"id": <raw id or null>, "result": {...}}
//                 {"id": <raw id or null>, "error": {"code": N, "message": "..."}}
//   notification  {"method": "...", "params": {...}}
//
// Every result and notification params object is a map: its members are
// written in ascending byte order of their keys.
//
// Example:
//
//   auto request = DecodeRequest(line);
//   if (!request.ok()) writer.WriteLine(ErrorLine("", kParseError, ...));
//   writer.WriteLine(ResultLine(std::move(request->id), JsonMap().String("sessionId", id)));
//
// Everything here is stateless; lines are built by the caller's thread and
// handed to LineWriter (codec.h) whole. A response takes its id and its
// result's values over (out_line.h), so that a huge one goes out from where
// it lies, not copied into the line.

#ifndef KELVAR_SERVER_RPC_H_
#define KELVAR_SERVER_RPC_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kelvar-server/out_line.h"
#include "kelvar/event/event.h"
#include "platform/result.h"

namespace kelvar_server {

inline constexpr int kParseError = -32700;      // a line that is not a valid request
inline constexpr int kInvalidRequest = -32600;  // runTurn on a running session
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kNotInitialized = -32000;  // an agent method before initialize

// One request. `method` and `params` are views into the line given to
// DecodeRequest, which must outlive the request, so that a huge member costs
// no copy of its own.
struct Request {
  std::string id;  // the id's JSON text without white space; empty when absent or null
  // The method name, matched exactly by the dispatcher: a view into the line,
  // or into `decoded_method` when the line holds it escaped or with invalid
  // UTF-8 (which reads as U+FFFD).
  std::string_view method;
  // The params' JSON text as written (empty when absent).
  std::string_view params;
  std::shared_ptr<const std::string> decoded_method;  // null when `method` points into the line

  bool HasId() const { return !id.empty(); }
};

// Decodes one (trimmed, non-empty) line. Member names match exactly, else
// without regard to ASCII case; unknown members are ignored. Fails with the
// JSON reader's message when the line is not JSON, not an object, or has a
// `method` that is not a string. The id is compacted and written as the
// writer writes strings (invalid UTF-8 repaired, "<>&" escaped); the params
// stay unparsed, for the method's handler.
platform::Result<Request> DecodeRequest(std::string_view line);

// A JSON object whose values the caller supplies as JSON text; written with
// its keys in ascending byte order.
class JsonMap {
 public:
  // `json` must be one valid JSON value; it is written as it stands. On a
  // temporary map they give the map back as one, so that a map built in
  // place is moved, not copied, where it is taken by value (ResultLine).
  JsonMap& Raw(std::string key, std::string json) &;
  JsonMap& String(std::string key, std::string_view text) &;
  JsonMap&& Raw(std::string key, std::string json) && { return std::move(Raw(std::move(key), std::move(json))); }
  JsonMap&& String(std::string key, std::string_view text) && { return std::move(String(std::move(key), text)); }

  void AppendTo(std::string* out) const;
  // The same, with every value moved into `out` (a long one as a piece of
  // its own, without a copy).
  void MoveTo(OutLine* out) &&;

 private:
  std::map<std::string, std::string> members_;
};

// {"id":<id>,"result":<result>}; an empty id is written as null. The id
// and the result's values are moved into the line.
OutLine ResultLine(std::string id, JsonMap result);

// {"id":<id>,"error":{"code":<code>,"message":<message + detail>}}; an
// empty id is written as null, the id is moved into the line. The message
// is `message` followed by `detail`, never joined in memory: a huge detail
// is quoted straight into the line. `message` must end with a whole
// character.
OutLine ErrorLine(std::string id, int code, std::string_view message, std::string_view detail = {});
// The same with the detail a window of a text the line takes over: a detail
// that needs no escaping is written from that text (a huge method name from
// the request's own line), any other is quoted into the line and the text
// dropped.
OutLine ErrorLine(std::string id, int code, std::string_view message, TextWindow detail);

// {"method":<method>,"params":<params>}.
std::string NotificationLine(std::string_view method, const JsonMap& params);

// The `event` notification of one event of a turn:
// {"method":"event","params":{"event":<envelope>,"sessionId":..,"turnId":..}},
// built without intermediate maps because every event of every turn passes here.
std::string EventNotificationLine(std::string_view session_id, std::string_view turn_id,
                                  const kelvar::event::StreamEvent& event);
// The same line appended to `*out`, without its line feed, so that the lines
// of a burst of events are written straight into one buffer.
void AppendEventNotificationLine(std::string* out, std::string_view session_id, std::string_view turn_id,
                                 const kelvar::event::StreamEvent& event);

// The `turnComplete` notification: params sessionId, status, turnId.
std::string TurnCompleteLine(std::string_view session_id, std::string_view turn_id, std::string_view status);

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_RPC_H_
