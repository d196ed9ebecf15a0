/*
 * Builds the ordered JSON forms of the run records, adding members in their declared order.
 * OmitEmpty leaves out zero numbers and empty strings. usage is always written, even as {}, and
 * error is written only when the optional holds a value. None of these can fail, so each returns
 * the JSON directly.
 */
#include "kelvar/core/run.h"

#include "kelvar/core/internal/omit_empty.h"

namespace kelvar::core {

using internal::OmitEmpty;
using nlohmann::ordered_json;

ordered_json ToJson(const Usage& usage) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "input_tokens", usage.input_tokens);
  OmitEmpty(out, "output_tokens", usage.output_tokens);
  OmitEmpty(out, "total_tokens", usage.total_tokens);
  OmitEmpty(out, "cost_usd", usage.cost_usd);
  return out;
}

ordered_json ToJson(const RunError& error) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "code", error.code);
  OmitEmpty(out, "message", error.message);
  return out;
}

ordered_json ToJson(const RunInfo& info) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "id", info.id);
  OmitEmpty(out, "parent_id", info.parent_id);
  OmitEmpty(out, "status", info.status);
  OmitEmpty(out, "stop_reason", info.stop_reason);
  OmitEmpty(out, "max_steps", info.max_steps);
  OmitEmpty(out, "started_at_unix", info.started_at_unix);
  OmitEmpty(out, "finished_at_unix", info.finished_at_unix);
  // usage is written unconditionally, so a run with no model calls still carries "usage":{}.
  out["usage"] = ToJson(info.usage);
  // An engaged error goes through ToJson(RunError), so one with an empty code and message still
  // appears, as "error":{}.
  if (info.error) out["error"] = ToJson(*info.error);
  return out;
}

ordered_json ToJson(const RunResult& result) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "status", result.status);
  out["usage"] = ToJson(result.usage);
  if (result.error) out["error"] = ToJson(*result.error);
  return out;
}

ordered_json ToJson(const AgentInfo& agent) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "id", agent.id);
  OmitEmpty(out, "name", agent.name);
  OmitEmpty(out, "description", agent.description);
  OmitEmpty(out, "kind", agent.kind);
  return out;
}

ordered_json ToJson(const StepInfo& step) {
  ordered_json out = ordered_json::object();
  OmitEmpty(out, "index", step.index);
  OmitEmpty(out, "started_at_unix", step.started_at_unix);
  OmitEmpty(out, "finished_at_unix", step.finished_at_unix);
  OmitEmpty(out, "model_attempts", step.model_attempts);
  OmitEmpty(out, "tool_executions", step.tool_executions);
  return out;
}

}  // namespace kelvar::core
