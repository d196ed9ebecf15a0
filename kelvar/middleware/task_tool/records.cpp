/*
 * Converts between the task runner's JSON bodies and these plain records, and derives display and
 * helper values from them. Each decoder parses the body and accepts only an object or null at the
 * top. It then reads the members through platform::json's ObjectReader in a fixed order and
 * returns at the first failure. Optional object members go through GetObject, and usage goes
 * through ReadUsage. The encoders use ordered_json, so members come out in the order they are
 * assigned. They leave out empty members, and Empty treats null and {} alike.
 */
#include "kelvar/middleware/task_tool/records.h"

#include <cstdlib>
#include <string>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::task_tool {
namespace {

namespace pj = platform::json;
using platform::Status;

// An object member; a value of another type than object or null fails.
Status GetObject(const pj::ObjectReader& in, std::string_view key, nlohmann::json* out) {
  nlohmann::json value;
  PLATFORM_RETURN_IF_ERROR(in.Get(key, &value));
  // A null value returns OK and leaves *out as it was, so the record keeps its default null.
  if (value.is_null()) return platform::OkStatus();
  if (!value.is_object()) return in.TypeError(key, value, "object");
  *out = std::move(value);
  return platform::OkStatus();
}

Status ReadUsage(const pj::ObjectReader& in, std::optional<TaskUsage>* out) {
  const nlohmann::json* member = in.Find("usage");
  // When there is no usage member, *out stays empty, and the written form then has no usage at
  // all.
  if (member == nullptr) return platform::OkStatus();
  auto reader = pj::ObjectReader::Make(*member, "usage");
  // A usage member that is not an object fails here, and the error is reported through the outer
  // reader so it names the usage key.
  if (!reader.ok()) return in.TypeError("usage", *member, "object");
  TaskUsage usage;
  PLATFORM_RETURN_IF_ERROR(reader->Get("prompt_tokens", &usage.prompt_tokens));
  PLATFORM_RETURN_IF_ERROR(reader->Get("completion_tokens", &usage.completion_tokens));
  PLATFORM_RETURN_IF_ERROR(reader->Get("total_tokens", &usage.total_tokens));
  PLATFORM_RETURN_IF_ERROR(reader->Get("cost", &usage.cost));
  PLATFORM_RETURN_IF_ERROR(reader->Get("request_count", &usage.request_count));
  PLATFORM_RETURN_IF_ERROR(reader->Get("last_updated_at", &usage.last_updated_at));
  *out = std::move(usage);
  return platform::OkStatus();
}

platform::Result<nlohmann::json> ParseObject(std::string_view body, std::string_view record) {
  auto doc = pj::Parse(body);
  if (!doc.ok()) return doc.error();
  // Only a top-level object or null gets through; an array such as [1] fails with its type name
  // and the record name.
  if (!doc->is_null() && !doc->is_object()) {
    return platform::json::CannotUnmarshal(pj::TypeName(*doc), std::string(record));
  }
  return std::move(*doc);
}

// An empty object counts as absent, so both {} and null are left out of written bodies.
bool Empty(const nlohmann::json& value) { return value.is_null() || (value.is_object() && value.empty()); }

}  // namespace

std::string EncodeSubmitRequest(const SubmitRequest& request) {
  // ordered_json keeps insertion order, so the body reads idempotency_key, workspace_id, prompt,
  // payload.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (!request.idempotency_key.empty()) body["idempotency_key"] = request.idempotency_key;
  if (!request.workspace_id.empty()) body["workspace_id"] = request.workspace_id;
  // The prompt is always written, even when it is empty.
  body["prompt"] = request.prompt;
  if (!Empty(request.payload)) body["payload"] = request.payload;
  return pj::Write(body);
}

platform::Result<SubmitResponse> DecodeSubmitResponse(std::string_view body) {
  auto doc = ParseObject(body, "object");
  if (!doc.ok()) return doc.error();
  auto in = pj::ObjectReader::Make(*doc, "object");
  if (!in.ok()) return in.error();
  SubmitResponse out;
  PLATFORM_RETURN_IF_ERROR(in->Get("task_id", &out.task_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("workspace_id", &out.workspace_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("execution_id", &out.execution_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("sandbox_id", &out.sandbox_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("status", &out.status));
  // payload must be an object or null; a string payload fails the whole decode.
  PLATFORM_RETURN_IF_ERROR(GetObject(*in, "payload", &out.payload));
  return out;
}

platform::Result<StatusResponse> DecodeStatusResponse(std::string_view body) {
  auto doc = ParseObject(body, "object");
  if (!doc.ok()) return doc.error();
  auto in = pj::ObjectReader::Make(*doc, "object");
  if (!in.ok()) return in.error();
  StatusResponse out;
  PLATFORM_RETURN_IF_ERROR(in->Get("task_id", &out.task_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("workspace_id", &out.workspace_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("execution_id", &out.execution_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("sandbox_id", &out.sandbox_id));
  PLATFORM_RETURN_IF_ERROR(in->Get("status", &out.status));
  PLATFORM_RETURN_IF_ERROR(in->Get("terminal", &out.terminal));
  PLATFORM_RETURN_IF_ERROR(in->Get("message", &out.message));
  PLATFORM_RETURN_IF_ERROR(in->Get("error", &out.error));
  PLATFORM_RETURN_IF_ERROR(GetObject(*in, "payload", &out.payload));
  PLATFORM_RETURN_IF_ERROR(GetObject(*in, "result", &out.result));
  PLATFORM_RETURN_IF_ERROR(ReadUsage(*in, &out.usage));
  PLATFORM_RETURN_IF_ERROR(in->Get("consumed", &out.consumed));
  return out;
}

nlohmann::ordered_json ToJson(const StatusResponse& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["task_id"] = status.task_id;
  if (!status.workspace_id.empty()) out["workspace_id"] = status.workspace_id;
  if (!status.execution_id.empty()) out["execution_id"] = status.execution_id;
  if (!status.sandbox_id.empty()) out["sandbox_id"] = status.sandbox_id;
  out["status"] = status.status;
  out["terminal"] = status.terminal;
  if (!status.message.empty()) out["message"] = status.message;
  if (!status.error.empty()) out["error"] = status.error;
  if (!Empty(status.payload)) out["payload"] = status.payload;
  if (!Empty(status.result)) out["result"] = status.result;
  // Usage is written whenever it is present, even when every count is zero, and its first four
  // members are always included.
  if (status.usage) {
    const TaskUsage& u = *status.usage;
    nlohmann::ordered_json usage = nlohmann::ordered_json::object();
    usage["prompt_tokens"] = u.prompt_tokens;
    usage["completion_tokens"] = u.completion_tokens;
    usage["total_tokens"] = u.total_tokens;
    usage["cost"] = u.cost;
    if (u.request_count != 0) usage["request_count"] = u.request_count;
    if (!u.last_updated_at.empty()) usage["last_updated_at"] = u.last_updated_at;
    out["usage"] = std::move(usage);
  }
  out["consumed"] = status.consumed;
  return out;
}

std::string PrettyJson(const StatusResponse& status) { return pj::Write(ToJson(status), {.indent = true}); }

std::string SummarizeApiError(std::string_view body) {
  auto doc = pj::Parse(body);
  if (doc.ok() && doc->is_object()) {
    auto it = doc->find("error");
    if (it != doc->end() && it->is_string()) {
      // Example: {"error":"  busy "} gives "busy", while {"error":" "} or a non-string error falls
      // through to the whole trimmed body.
      std::string_view text = platform::text::TrimSpace(it->get_ref<const std::string&>());
      if (!text.empty()) return std::string(text);
    }
  }
  std::string_view trimmed = platform::text::TrimSpace(body);
  if (!trimmed.empty()) return std::string(trimmed);
  return "empty response body";
}

double CostAsNumber(const nlohmann::json& cost) {
  if (cost.is_number()) return cost.get<double>();
  if (cost.is_boolean()) return cost.get<bool>() ? 1 : 0;
  if (!cost.is_string()) return 0;
  std::string text(platform::text::TrimSpace(cost.get_ref<const std::string&>()));
  if (text.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole trimmed text must be consumed: " 2.5 " gives 2.5, while "2.5 USD" stops at the space
  // and gives 0.
  return end == text.c_str() + text.size() ? value : 0;
}

bool BoolFromMap(const nlohmann::json& map, std::string_view key) {
  // A non-object map, a missing key, a number such as 1 or any other non-text type gives false.
  if (!map.is_object()) return false;
  auto it = map.find(key);
  if (it == map.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (!it->is_string()) return false;
  // Example: " YES " is trimmed and lowered to "yes" and gives true; "on" gives false.
  std::string text = platform::text::AsciiLower(platform::text::TrimSpace(it->get_ref<const std::string&>()));
  return text == "1" || text == "y" || text == "yes" || text == "true";
}

}  // namespace kelvar::middleware::task_tool
