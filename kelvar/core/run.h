// -----------------------------------------------------------------------------
// File: run.h
// -----------------------------------------------------------------------------
//
// Bookkeeping records of one agent run: token usage, the run record with its
// status and stop reason, the run error, the result handed to run-end hooks,
// and the agent and step information the run loop hands to middlewares. Also
// the values of the status, stop-reason and error-code strings.
//
// Example:
//
//   info.status = kRunStatusFailed;
//   info.stop_reason = kRunErrorToolFailed;
//   info.error = RunError{std::string(kRunErrorToolFailed), cause.text()};
//
// Plain records without locks; the run loop says who may change them when.
// JSON keys are in the comments; "omitempty" marks members left out of the
// JSON form when empty (empty string, 0, absent).

#ifndef KELVAR_CORE_RUN_H_
#define KELVAR_CORE_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kelvar::core {

using RunStatus = std::string;
inline constexpr std::string_view kRunStatusCreated = "created";
inline constexpr std::string_view kRunStatusRunning = "running";
inline constexpr std::string_view kRunStatusCompleted = "completed";
inline constexpr std::string_view kRunStatusFailed = "failed";

// A stop reason is one of these or, when the run failed, a RunErrorCode value.
using StopReason = std::string;
inline constexpr std::string_view kStopReasonCompleted = "completed";
inline constexpr std::string_view kStopReasonCancelled = "cancelled";
inline constexpr std::string_view kStopReasonMaxStepsExceeded = "max_steps_exceeded";
inline constexpr std::string_view kStopReasonEndedByPolicy = "ended_by_policy";

using RunErrorCode = std::string;
inline constexpr std::string_view kRunErrorModelFailed = "model_failed";
inline constexpr std::string_view kRunErrorToolFailed = "tool_failed";
inline constexpr std::string_view kRunErrorStepFailed = "step_failed";
inline constexpr std::string_view kRunErrorRunStartFailed = "run_start_failed";
inline constexpr std::string_view kRunErrorRunEndFailed = "run_end_failed";
inline constexpr std::string_view kRunErrorInternalFailed = "internal_failed";

// Token usage; every member omitempty.
struct Usage {
  int64_t input_tokens = 0;   // "input_tokens"
  int64_t output_tokens = 0;  // "output_tokens"
  int64_t total_tokens = 0;   // "total_tokens"
  double cost_usd = 0;        // "cost_usd": US dollars

  bool operator==(const Usage&) const = default;
};

struct RunError {
  RunErrorCode code{};    // "code", omitempty
  std::string message{};  // "message", omitempty

  bool operator==(const RunError&) const = default;
};

struct RunInfo {
  std::string id{};                 // "id", omitempty: a 20-character sortable id
  std::string parent_id{};          // "parent_id", omitempty
  RunStatus status{};               // "status", omitempty
  StopReason stop_reason{};         // "stop_reason", omitempty
  int64_t max_steps = 0;            // "max_steps", omitempty
  int64_t started_at_unix = 0;      // "started_at_unix", omitempty: seconds
  int64_t finished_at_unix = 0;     // "finished_at_unix", omitempty: seconds
  Usage usage{};                    // "usage", always written: the sum over the model calls
  std::optional<RunError> error{};  // "error", omitted when absent

  bool operator==(const RunInfo&) const = default;
};

// What run-end hooks receive.
struct RunResult {
  RunStatus status{};               // "status", omitempty
  Usage usage{};                    // "usage", always written
  std::optional<RunError> error{};  // "error", omitted when absent

  bool operator==(const RunResult&) const = default;
};

// Every member omitempty.
struct AgentInfo {
  std::string id{};           // "id"
  std::string name{};         // "name"
  std::string description{};  // "description"
  std::string kind{};         // "kind"

  bool operator==(const AgentInfo&) const = default;
};

// Every member omitempty.
struct StepInfo {
  int64_t index = 0;             // "index": the step number from 1
  int64_t started_at_unix = 0;   // "started_at_unix"
  int64_t finished_at_unix = 0;  // "finished_at_unix"
  int64_t model_attempts = 0;    // "model_attempts"
  int64_t tool_executions = 0;   // "tool_executions"

  bool operator==(const StepInfo&) const = default;
};

// The JSON forms, members in declared order.
nlohmann::ordered_json ToJson(const Usage& usage);
nlohmann::ordered_json ToJson(const RunError& error);
nlohmann::ordered_json ToJson(const RunInfo& info);
nlohmann::ordered_json ToJson(const RunResult& result);
nlohmann::ordered_json ToJson(const AgentInfo& agent);
nlohmann::ordered_json ToJson(const StepInfo& step);

}  // namespace kelvar::core

#endif  // KELVAR_CORE_RUN_H_
