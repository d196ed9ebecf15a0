/*
 * Writes each built-in event's fields into a DataWriter and reads them back from a JSON
 * ObjectReader, one member per field. Multi-field readers go member by member with
 * PLATFORM_RETURN_IF_ERROR, so the first failing Get ends the read and later fields keep their
 * earlier values. Events that are message parts hand both directions to WriteTextMembers and
 * ReadTextMembers over their kMembers tables. The writer and reader therefore share one list of
 * names and omit-empty flags.
 */
#include "kelvar/event/builtin.h"

namespace kelvar::event {

using platform::Status;
using platform::json::ObjectReader;

void SessionStartEvent::WriteData(DataWriter& out) const { out.String("agent_id", agent_id); }
Status SessionStartEvent::ReadData(const ObjectReader& in) { return in.Get("agent_id", &agent_id); }

void SessionEndEvent::WriteData(DataWriter& out) const { out.String("reason", reason); }
Status SessionEndEvent::ReadData(const ObjectReader& in) { return in.Get("reason", &reason); }

void IterationStartEvent::WriteData(DataWriter& out) const { out.Int("iteration", iteration); }
Status IterationStartEvent::ReadData(const ObjectReader& in) { return in.Get("iteration", &iteration); }

void IterationEndEvent::WriteData(DataWriter& out) const { out.Int("iteration", iteration); }
Status IterationEndEvent::ReadData(const ObjectReader& in) { return in.Get("iteration", &iteration); }

void LLMRequestStartEvent::WriteData(DataWriter& out) const { out.String("model", model); }
Status LLMRequestStartEvent::ReadData(const ObjectReader& in) { return in.Get("model", &model); }

void LLMRequestEndEvent::WriteData(DataWriter& out) const { out.String("finish_reason", finish_reason); }
Status LLMRequestEndEvent::ReadData(const ObjectReader& in) { return in.Get("finish_reason", &finish_reason); }

// Every usage member is written, zeros included, and cost_usd goes out through Double.
void LLMUsageEvent::WriteData(DataWriter& out) const {
  out.String("model", model);
  out.Int("prompt_tokens", prompt_tokens);
  out.Int("completion_tokens", completion_tokens);
  out.Int("total_tokens", total_tokens);
  out.Double("cost_usd", cost_usd);
}
// Members are read in write order, so a failure on prompt_tokens leaves the three later fields
// untouched.
Status LLMUsageEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("model", &model));
  PLATFORM_RETURN_IF_ERROR(in.Get("prompt_tokens", &prompt_tokens));
  PLATFORM_RETURN_IF_ERROR(in.Get("completion_tokens", &completion_tokens));
  PLATFORM_RETURN_IF_ERROR(in.Get("total_tokens", &total_tokens));
  return in.Get("cost_usd", &cost_usd);
}

void TextDeltaEvent::WriteData(DataWriter& out) const { out.String("delta", delta); }
Status TextDeltaEvent::ReadData(const ObjectReader& in) { return in.Get("delta", &delta); }

// Start and end events carry the same two members, so a tool's start and end share one
// tool_call_id.
void ToolStartEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("tool_name", tool_name);
}
Status ToolStartEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  return in.Get("tool_name", &tool_name);
}

void ToolEndEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("tool_name", tool_name);
}
Status ToolEndEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  return in.Get("tool_name", &tool_name);
}

// Names and omit-empty flags come from ToolResultEvent::kMembers; for example, an empty error is
// left out of the data.
void ToolResultEvent::WriteData(DataWriter& out) const { WriteTextMembers(*this, out); }
Status ToolResultEvent::ReadData(const ObjectReader& in) { return ReadTextMembers(*this, in); }

// Only the id and the error text are written; the tool name is not part of this event.
void ToolErrorEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("error", error);
}
Status ToolErrorEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  return in.Get("error", &error);
}

void ToolCancelledEvent::WriteData(DataWriter& out) const { out.String("tool_call_id", tool_call_id); }
Status ToolCancelledEvent::ReadData(const ObjectReader& in) { return in.Get("tool_call_id", &tool_call_id); }

void ErrorEvent::WriteData(DataWriter& out) const {
  // A zero code is left out of the data, while error is always written.
  out.IntOmitEmpty("code", code);
  out.String("error", error);
}
Status ErrorEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("code", &code));
  return in.Get("error", &error);
}

void ContextCompactedEvent::WriteData(DataWriter& out) const {
  out.String("strategy", strategy);
  out.String("trigger", trigger);
  out.Int("dropped_messages", dropped_messages);
  out.Int("remaining_messages", remaining_messages);
}
// Members are read in the order they are written: strategy, trigger, then the two counts.
Status ContextCompactedEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("strategy", &strategy));
  PLATFORM_RETURN_IF_ERROR(in.Get("trigger", &trigger));
  PLATFORM_RETURN_IF_ERROR(in.Get("dropped_messages", &dropped_messages));
  return in.Get("remaining_messages", &remaining_messages);
}

void TextEvent::WriteData(DataWriter& out) const { WriteTextMembers(*this, out); }
Status TextEvent::ReadData(const ObjectReader& in) { return ReadTextMembers(*this, in); }

// The table writes display_name under the member name "name".
void MediaEvent::WriteData(DataWriter& out) const { WriteTextMembers(*this, out); }
Status MediaEvent::ReadData(const ObjectReader& in) { return ReadTextMembers(*this, in); }

// The call's id goes out under "id", not "tool_call_id" as in the other tool events.
void ToolCallEvent::WriteData(DataWriter& out) const { WriteTextMembers(*this, out); }
Status ToolCallEvent::ReadData(const ObjectReader& in) { return ReadTextMembers(*this, in); }

}  // namespace kelvar::event
