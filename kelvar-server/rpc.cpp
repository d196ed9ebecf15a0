#include "kelvar-server/rpc.h"

#include <nlohmann/json.hpp>

#include "kelvar/event/envelope.h"
#include "platform/json/json.h"

namespace kelvar_server {

namespace pj = platform::json;
using platform::Result;

Result<Request> DecodeRequest(std::string_view line) {
  // The raw members validate the whole line without copying any value, so a
  // huge line (a long prompt, or bytes that are no JSON at all) costs no more
  // than the line itself; only the method is decoded here.
  auto members = pj::SplitObject(line, "rpcRequest");
  if (!members.ok()) return members.error();
  Request request;
  if (const pj::RawMember* method = pj::FindMember(*members, "method");
      method != nullptr && !pj::IsNullOrEmpty(method->raw)) {
    auto value = pj::Parse(method->raw);
    if (!value.ok()) return value.error();
    if (!value->is_string()) {
      return platform::json::CannotUnmarshal(pj::TypeName(*value), "field method of type string");
    }
    request.method = value->get<std::string>();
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

JsonMap& JsonMap::Raw(std::string key, std::string json) {
  members_.insert_or_assign(std::move(key), std::move(json));
  return *this;
}

JsonMap& JsonMap::String(std::string key, std::string_view text) {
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

namespace {

void AppendId(std::string* out, std::string_view id) {
  out->append("{\"id\":");
  out->append(id.empty() ? std::string_view("null") : id);
}

}  // namespace

std::string ResultLine(std::string_view id, const JsonMap& result) {
  std::string line;
  AppendId(&line, id);
  line.append(",\"result\":");
  result.AppendTo(&line);
  line.push_back('}');
  return line;
}

std::string ErrorLine(std::string_view id, int code, std::string_view message) {
  std::string line;
  AppendId(&line, id);
  line.append(",\"error\":{\"code\":");
  line.append(std::to_string(code));
  line.append(",\"message\":");
  pj::AppendQuoted(&line, message);
  line.append("}}");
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
