// -----------------------------------------------------------------------------
// File: multimodal_creation_events.h
// -----------------------------------------------------------------------------
//
// The events of the media-generation tool (kelvar/middleware/multimodel_tool):
// one call announced, each submitted task started, its progress, its end,
// the prompt suggestions after a generation, and the averaged cost. They
// live beside the framework's own types so that the registry knows them from
// its first use; registry.cpp adds them after the task tool's types, in the
// order of this file.
//
// Members are written in field order; a member whose comment says "omitted
// when empty" is left out when it is the empty string, 0, false, an empty
// list or a null or empty object. The host reads these texts: keep the type
// strings and member names.
//
// Example:
//
//   auto end = std::make_shared<MultimodalCreationEndEvent>();
//   end->tool_call_id = "c1";
//   end->task_id = "g1";
//   end->success = true;
//   end->url = "https://cdn/x.png";
//   // {"type":"multimodal_creation_end","data":{"tool_call_id":"c1","task_id":"g1","success":true,
//   //  "url":"https://cdn/x.png"}}
//
// Plain records; an event is not changed after it has been emitted.

#ifndef KELVAR_EVENT_MULTIMODAL_CREATION_EVENTS_H_
#define KELVAR_EVENT_MULTIMODAL_CREATION_EVENTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/event/event.h"

namespace kelvar::event {

// A call passed its checks and is about to submit `resource_count` tasks.
struct MultimodalCreationInitEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_creation_init";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string task_id;  // omitted when empty
  int64_t resource_count = 0;
  std::string model;
  std::string user_id;    // omitted when empty
  nlohmann::json params;  // an object; omitted when null or empty
};

// One task was accepted by the service.
struct MultimodalCreationStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_creation_start";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string task_id;
  std::string resource_type;   // omitted when empty
  int64_t resource_count = 0;  // omitted when 0
};

struct MultimodalCreationProgressEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_creation_progress";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string task_id;
  std::string resource_type;  // omitted when empty
  double progress = 0;
};

struct MultimodalCreationEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_creation_end";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string task_id;
  bool success = false;
  std::string resource_type;               // omitted when empty
  std::string url;                         // omitted when empty
  int64_t size = 0;                        // omitted when 0
  std::vector<std::string> prompts_guide;  // omitted when empty
};

struct MultimodalPromptsGuideEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_prompts_guide";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::vector<std::string> prompts_guide;
};

// The average cost per resource of one call.
struct MultimodalCreationUsageEvent final : StreamEvent {
  static constexpr StreamEventType kType = "multimodal_creation_usage";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string user_id;  // omitted when empty
  std::string model;
  double cost_usd = 0;
  nlohmann::json params;        // an object; omitted when null or empty
  std::string task_id;          // omitted when empty
  std::string tool_call_id;     // omitted when empty
  int64_t resource_number = 0;  // omitted when 0
};

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_MULTIMODAL_CREATION_EVENTS_H_
