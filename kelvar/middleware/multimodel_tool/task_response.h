// -----------------------------------------------------------------------------
// File: task_response.h
// -----------------------------------------------------------------------------
//
// The generation service's answer to a submit and to each poll, and what we
// make of it: the resources of a completed task, the cost, and a one-line
// explanation of a failed one. Reading is strict about the JSON types of the
// members we use and ignores the others.
//
// Example:
//
//   auto reply = DecodeTaskResponse(body);
//   if (!reply.ok()) return platform::Wrap("decode poll response", reply.error());
//   if (status == "failed") return platform::Error("task failed: " + SummarizeTaskError(*reply));
//   auto done = ExtractTaskResult(model, *reply);   // resources in reply order
//
// Plain records and pure functions.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_TASK_RESPONSE_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_TASK_RESPONSE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kelvar::middleware::multimodel_tool {

struct TaskError {
  nlohmann::json code;  // any value
  std::string message;
  std::string error_message;
  nlohmann::json detail;  // any value
  nlohmann::json reason;  // any value
};

struct TaskContent {
  std::string type;
  std::string url;
};

struct TaskUsage {
  nlohmann::json cost;  // any value
  double discount = 0;
};

struct TaskResponse {
  std::string id;
  double progress = 0;
  std::string status;
  std::string message;
  std::string error_message;
  std::optional<TaskError> error;
  std::vector<std::vector<TaskContent>> output;  // the content list of each output entry
  std::optional<TaskUsage> usage;
};

// Fails with the JSON reader's error.
platform::Result<TaskResponse> DecodeTaskResponse(std::string_view body);

struct TaskResource {
  std::string url;
  std::string kind;  // "image", "video", "audio" or "file"
};

struct TaskResult {
  std::vector<TaskResource> resources;  // in reply order; never empty
  double cost = 0;
  double discount = 0;
};

// The http(s) resources of a completed task (text items skipped, a missing
// kind inferred from the URL and the model). Fails with "completed but no
// valid HTTP(S) resource URL in response" when there is none.
platform::Result<TaskResult> ExtractTaskResult(std::string_view model, const TaskResponse& reply);

// The best explanation a failed reply holds; "task failed without error
// detail" when it holds none.
std::string SummarizeTaskError(const TaskResponse& reply);

// A value as a number: a JSON number as it is, a decimal text, 1 for true;
// 0 for everything else.
double NumberFromAny(const nlohmann::json& value);

// The value's plain text form: texts as they are, numbers in shortest form,
// "<nil>" for null, lists as "[a b]", objects as "map[k:v ...]" by key.
std::string TextForm(const nlohmann::json& value);

// `body` trimmed and, when longer than `limit` bytes, cut to that many
// followed by "...[truncated]".
std::string TruncateBody(std::string_view body, size_t limit);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_TASK_RESPONSE_H_
