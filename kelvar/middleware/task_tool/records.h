// -----------------------------------------------------------------------------
// File: records.h
// -----------------------------------------------------------------------------
//
// The JSON records exchanged with the outside task runner: the submit body,
// the submit answer, the status answer with its usage, and an error body.
// Reading is strict about types (a text `terminal` or a fractional token
// count fails the whole record) and lenient about everything else (members
// matched without regard to case, unknown ones ignored). The status record is
// also what the model reads back, so its written form keeps a fixed member
// order.
//
// Example:
//
//   auto status = DecodeStatusResponse(body);
//   if (!status.ok()) return platform::Wrap("decode task status response", status.error());
//   std::string shown = PrettyJson(*status);   // indented by two spaces
//
// Plain records and pure functions.

#ifndef KELVAR_MIDDLEWARE_TASK_TOOL_RECORDS_H_
#define KELVAR_MIDDLEWARE_TASK_TOOL_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kelvar::middleware::task_tool {

// The body of a submit. Optional members are not written when empty.
struct SubmitRequest {
  std::string idempotency_key;  // optional
  std::string workspace_id;     // optional
  std::string prompt;
  nlohmann::json payload;  // an object; optional
};

struct SubmitResponse {
  std::string task_id;
  std::string workspace_id;
  std::string execution_id;
  std::string sandbox_id;
  std::string status;
  nlohmann::json payload;  // an object or null; only "affinity_hit" is read
};

struct TaskUsage {
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  int64_t total_tokens = 0;
  nlohmann::json cost;          // any JSON value; null when absent
  int64_t request_count = 0;    // left out of the written form when 0
  std::string last_updated_at;  // left out of the written form when empty
};

struct StatusResponse {
  std::string task_id;
  std::string workspace_id;
  std::string execution_id;
  std::string sandbox_id;
  std::string status;
  bool terminal = false;
  std::string message;
  std::string error;
  nlohmann::json payload;  // an object or null
  nlohmann::json result;   // an object or null
  std::optional<TaskUsage> usage;
  bool consumed = false;
};

// The submit body as JSON text.
std::string EncodeSubmitRequest(const SubmitRequest& request);

// Each fails with the JSON reader's error (syntax, or a member of the wrong
// type).
platform::Result<SubmitResponse> DecodeSubmitResponse(std::string_view body);
platform::Result<StatusResponse> DecodeStatusResponse(std::string_view body);

// The status record in its written form: task_id, workspace_id,
// execution_id, sandbox_id, status, terminal, message, error, payload,
// result, usage, consumed, with task_id, status, terminal and consumed always
// there and the others left out when empty or absent.
nlohmann::ordered_json ToJson(const StatusResponse& status);

// ToJson indented by two spaces.
std::string PrettyJson(const StatusResponse& status);

// What a failed answer says: the trimmed "error" member of a JSON body when
// it is not blank, else the trimmed body, else "empty response body".
std::string SummarizeApiError(std::string_view body);

// A cost as a number: a JSON number as it is, a text parsed as a decimal
// number, 1 for true; 0 for false, null and anything unparsable.
double CostAsNumber(const nlohmann::json& cost);

// True for the JSON value true and for a text that, trimmed and lower-cased,
// is "1", "y", "yes" or "true".
bool BoolFromMap(const nlohmann::json& map, std::string_view key);

}  // namespace kelvar::middleware::task_tool

#endif  // KELVAR_MIDDLEWARE_TASK_TOOL_RECORDS_H_
