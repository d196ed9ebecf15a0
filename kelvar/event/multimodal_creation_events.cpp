/*
 * Converts the multimodal creation events to and from their data members. Each event writes its
 * members in declared order and reads them back in the same order, stopping at the first member
 * with a wrong JSON type. The object-valued params member goes through GetObject, which accepts
 * only an object or null; every other member uses the reader's typed Get. Whether a count, id or
 * number is always written or left out when empty differs from one event to another, so each
 * writer below fixes its own wire shape.
 */
#include "kelvar/event/multimodal_creation_events.h"

namespace kelvar::event {
namespace {

using platform::Status;
using platform::json::ObjectReader;

// An object member; anything else but null is the wrong type.
Status GetObject(const ObjectReader& in, std::string_view key, nlohmann::json* out) {
  // The value is read into a local, so a null or a wrongly typed value leaves *out as it was; only
  // an object replaces it.
  nlohmann::json value;
  PLATFORM_RETURN_IF_ERROR(in.Get(key, &value));
  if (value.is_null()) return platform::OkStatus();
  if (!value.is_object()) return in.TypeError(key, value, "object");
  *out = std::move(value);
  return platform::OkStatus();
}

}  // namespace

void MultimodalCreationInitEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.StringOmitEmpty("task_id", task_id);
  // resource_count is written even when 0 here, while the start event leaves it out at 0.
  out.Int("resource_count", resource_count);
  out.String("model", model);
  out.StringOmitEmpty("user_id", user_id);
  // params is left out when null, {} or []. On read, GetObject accepts only an object or null for
  // it.
  out.JsonOmitEmpty("params", params);
}
Status MultimodalCreationInitEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("resource_count", &resource_count));
  PLATFORM_RETURN_IF_ERROR(in.Get("model", &model));
  PLATFORM_RETURN_IF_ERROR(in.Get("user_id", &user_id));
  return GetObject(in, "params", &params);
}

void MultimodalCreationStartEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("task_id", task_id);
  out.StringOmitEmpty("resource_type", resource_type);
  // A resource_count of 0 is left out.
  out.IntOmitEmpty("resource_count", resource_count);
}
Status MultimodalCreationStartEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("resource_type", &resource_type));
  return in.Get("resource_count", &resource_count);
}

void MultimodalCreationProgressEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("task_id", task_id);
  out.StringOmitEmpty("resource_type", resource_type);
  // progress is always written through FormatDouble, so a progress of 0 still appears.
  out.Double("progress", progress);
}
Status MultimodalCreationProgressEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("resource_type", &resource_type));
  return in.Get("progress", &progress);
}

void MultimodalCreationEndEvent::WriteData(DataWriter& out) const {
  out.String("tool_call_id", tool_call_id);
  out.String("task_id", task_id);
  // success is always written, so a failed creation shows "success":false.
  out.Bool("success", success);
  out.StringOmitEmpty("resource_type", resource_type);
  out.StringOmitEmpty("url", url);
  out.IntOmitEmpty("size", size);
  // An empty prompts_guide list is left out here, while MultimodalPromptsGuideEvent always writes
  // its list, even as [].
  out.StringsOmitEmpty("prompts_guide", prompts_guide);
}
Status MultimodalCreationEndEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("success", &success));
  PLATFORM_RETURN_IF_ERROR(in.Get("resource_type", &resource_type));
  PLATFORM_RETURN_IF_ERROR(in.Get("url", &url));
  PLATFORM_RETURN_IF_ERROR(in.Get("size", &size));
  return in.Get("prompts_guide", &prompts_guide);
}

// Strings, not StringsOmitEmpty, so an empty list is written as "prompts_guide":[].
void MultimodalPromptsGuideEvent::WriteData(DataWriter& out) const { out.Strings("prompts_guide", prompts_guide); }
Status MultimodalPromptsGuideEvent::ReadData(const ObjectReader& in) { return in.Get("prompts_guide", &prompts_guide); }

void MultimodalCreationUsageEvent::WriteData(DataWriter& out) const {
  out.StringOmitEmpty("user_id", user_id);
  // model and cost_usd are always written, so a zero cost appears as 0, while user_id before them
  // drops out when empty.
  out.String("model", model);
  out.Double("cost_usd", cost_usd);
  out.JsonOmitEmpty("params", params);
  out.StringOmitEmpty("task_id", task_id);
  out.StringOmitEmpty("tool_call_id", tool_call_id);
  // A resource_number of 0 is left out.
  out.IntOmitEmpty("resource_number", resource_number);
}
Status MultimodalCreationUsageEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(in.Get("user_id", &user_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("model", &model));
  PLATFORM_RETURN_IF_ERROR(in.Get("cost_usd", &cost_usd));
  PLATFORM_RETURN_IF_ERROR(GetObject(in, "params", &params));
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("tool_call_id", &tool_call_id));
  return in.Get("resource_number", &resource_number);
}

}  // namespace kelvar::event
