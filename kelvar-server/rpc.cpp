#include "kelvar-server/rpc.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kelvar/event/envelope.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar_server {

namespace pj = platform::json;
using platform::Result;

namespace {

// The JSON type of a valid raw value, named as the reader's errors name it.
std::string KindOf(std::string_view raw) {
  switch (raw.front()) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    default: return "number";  // null never gets here
  }
}

}  // namespace

Result<Request> DecodeRequest(std::string_view line) {
  // The raw members validate the whole line without copying any value, so a
  // huge line (a long prompt, or bytes that are no JSON at all) costs no more
  // than the line itself; only the id is copied, compacted.
  auto members = pj::SplitObject(line, "rpcRequest");
  if (!members.ok()) return members.error();
  Request request;
  if (const pj::RawMember* method = pj::FindMember(*members, "method");
      method != nullptr && !pj::IsNullOrEmpty(method->raw)) {
    std::string_view raw = method->raw;
    if (raw.front() != '"') return pj::CannotUnmarshal(KindOf(raw), "field method of type string");
    // The line holds the name as it reads unless it has escapes or bytes
    // that read as U+FFFD; only then is it decoded.
    std::string_view body = raw.substr(1, raw.size() - 2);
    if (body.find('\\') == std::string_view::npos && platform::text::IsValidUtf8(body)) {
      request.method = body;
    } else {
      // The record reader decodes into a string of the right size at once.
      auto reader = pj::RawObjectReader::Make(line, "rpcRequest");
      if (!reader.ok()) return reader.error();
      auto decoded = std::make_shared<std::string>();
      PLATFORM_RETURN_IF_ERROR(reader->Get("method", decoded.get()));
      request.method = *decoded;
      request.decoded_method = std::move(decoded);
    }
  }
  if (const pj::RawMember* id = pj::FindMember(*members, "id"); id != nullptr && !pj::IsNullOrEmpty(id->raw)) {
    auto compact = pj::Compact(id->raw, /*escape_html=*/true);
    if (!compact.ok()) return compact.error();
    request.id = std::move(*compact);
  }
  if (const pj::RawMember* params = pj::FindMember(*members, "params"); params != nullptr) {
    request.params = params->raw;
  }
  return request;
}

JsonMap& JsonMap::Raw(std::string key, std::string json) & {
  members_.insert_or_assign(std::move(key), std::move(json));
  return *this;
}

JsonMap& JsonMap::String(std::string key, std::string_view text) & {
  std::string json;
  pj::AppendQuoted(&json, text);
  return Raw(std::move(key), std::move(json));
}

void JsonMap::AppendTo(std::string* out) const {
  out->push_back('{');
  bool first = true;
  for (const auto& [key, json] : members_) {
    if (!first) out->push_back(',');
    first = false;
    pj::AppendQuoted(out, key);
    out->push_back(':');
    out->append(json);
  }
  out->push_back('}');
}

void JsonMap::MoveTo(OutLine* out) && {
  bool first = true;
  for (auto& [key, json] : members_) {
    std::string head = first ? "{" : ",";
    first = false;
    pj::AppendQuoted(&head, key);
    head.push_back(':');
    out->Append(head).Adopt(std::move(json));
  }
  out->Append(first ? "{}" : "}");
  members_.clear();
}

namespace {

// `id` as written in a response: null when empty.
std::string IdOrNull(std::string id) { return id.empty() ? std::string("null") : std::move(id); }

// {"id":<id>,"error":{"code":<code>,"message": with the message quoted and
// its closing quote left out, so that a detail can go on inside it.
OutLine ErrorHead(std::string id, int code, std::string_view message) {
  OutLine line;
  line.Append("{\"id\":").Adopt(IdOrNull(std::move(id)));
  std::string head = ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
  pj::AppendQuoted(&head, message);
  head.pop_back();
  line.Append(head);
  return line;
}

}  // namespace

OutLine ResultLine(std::string id, JsonMap result) {
  OutLine line;
  line.Append("{\"id\":").Adopt(IdOrNull(std::move(id))).Append(",\"result\":");
  std::move(result).MoveTo(&line);
  line.Append("}");
  return line;
}

OutLine ErrorLine(std::string id, int code, std::string_view message, std::string_view detail) {
  OutLine line = ErrorHead(std::move(id), code, message);
  if (pj::QuotedAsIs(detail)) {
    line.Append(detail).Append("\"}}");
    return line;
  }
  // Quoting works character by character: the detail quoted, without its
  // opening quote, continues the message. Room for the detail as it stands
  // saves copies while a huge one grows.
  std::string quoted;
  quoted.reserve(detail.size() + 8);
  pj::AppendQuoted(&quoted, detail);
  line.Adopt(TextWindow{std::move(quoted), 1}).Append("}}");
  return line;
}

OutLine ErrorLine(std::string id, int code, std::string_view message, TextWindow detail) {
  const std::string_view text =
      std::string_view(detail.text).substr(std::min(detail.pos, detail.text.size()), detail.count);
  if (!pj::QuotedAsIs(text)) return ErrorLine(std::move(id), code, message, text);
  OutLine line = ErrorHead(std::move(id), code, message);
  line.Adopt(std::move(detail)).Append("\"}}");
  return line;
}

std::string NotificationLine(std::string_view method, const JsonMap& params) {
  std::string line = "{\"method\":";
  pj::AppendQuoted(&line, method);
  line.append(",\"params\":");
  params.AppendTo(&line);
  line.push_back('}');
  return line;
}

void AppendEventNotificationLine(std::string* out, std::string_view session_id, std::string_view turn_id,
                                 const kelvar::event::StreamEvent& event) {
  // Keys in byte order: event < sessionId < turnId.
  out->append(R"({"method":"event","params":{"event":)");
  kelvar::event::AppendEvent(out, event);
  out->append(",\"sessionId\":");
  pj::AppendQuoted(out, session_id);
  out->append(",\"turnId\":");
  pj::AppendQuoted(out, turn_id);
  out->append("}}");
}

std::string EventNotificationLine(std::string_view session_id, std::string_view turn_id,
                                  const kelvar::event::StreamEvent& event) {
  std::string line;
  AppendEventNotificationLine(&line, session_id, turn_id, event);
  return line;
}

std::string TurnCompleteLine(std::string_view session_id, std::string_view turn_id, std::string_view status) {
  return NotificationLine("turnComplete",
                          JsonMap().String("sessionId", session_id).String("status", status).String("turnId", turn_id));
}

}  // namespace kelvar_server
