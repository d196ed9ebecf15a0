// -----------------------------------------------------------------------------
// File: builtin.h
// -----------------------------------------------------------------------------
//
// The 21 event types of the framework itself. Each record's fields are in the
// order of its JSON members; a member is always written (zero values too)
// unless its comment says "omitted when empty". Events without fields are
// written with "data": {}.
//
// Example:
//
//   auto start = std::make_shared<ToolStartEvent>(call.id, call.name);
//   emitter.Emit(ctx, start);
//
// Note the asymmetries of the wire form: `tool_call` names its id "id" while
// the other tool events use "tool_call_id"; the "name" member of `media`
// holds the record's `display_name`.
//
// The four records that are the parts of messages (tool_result, text, media,
// tool_call) list their members once, in `kMembers` (text_members.h): add a
// member there, never to the writer or the reader alone.

#ifndef KELVAR_EVENT_BUILTIN_H_
#define KELVAR_EVENT_BUILTIN_H_

#include <cstdint>
#include <string>
#include <utility>

#include "kelvar/event/event.h"
#include "kelvar/event/text_members.h"

namespace kelvar::event {

// Written at run start.
struct SessionStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "session_start";
  explicit SessionStartEvent(std::string agent_id = {}) : agent_id(std::move(agent_id)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string agent_id;
};

// Written at run end and by failed runs; `reason` is the run's stop reason.
struct SessionEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "session_end";
  explicit SessionEndEvent(std::string reason = {}) : reason(std::move(reason)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string reason;
};

// Step start; `iteration` is the step number from 1.
struct IterationStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "iteration_start";
  explicit IterationStartEvent(int64_t iteration = 0) : iteration(iteration) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  int64_t iteration = 0;
};

struct IterationEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "iteration_end";
  explicit IterationEndEvent(int64_t iteration = 0) : iteration(iteration) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  int64_t iteration = 0;
};

struct LLMRequestStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "llm_request_start";
  explicit LLMRequestStartEvent(std::string model = {}) : model(std::move(model)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string model;
};

struct LLMRequestEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "llm_request_end";
  explicit LLMRequestEndEvent(std::string finish_reason = {}) : finish_reason(std::move(finish_reason)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string finish_reason;
};

// Token usage of one model call; every member is always written.
struct LLMUsageEvent final : StreamEvent {
  static constexpr StreamEventType kType = "llm_usage";
  LLMUsageEvent() = default;
  LLMUsageEvent(std::string model, int64_t prompt_tokens, int64_t completion_tokens, int64_t total_tokens,
                double cost_usd)
      : model(std::move(model)),
        prompt_tokens(prompt_tokens),
        completion_tokens(completion_tokens),
        total_tokens(total_tokens),
        cost_usd(cost_usd) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string model;
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  int64_t total_tokens = 0;
  double cost_usd = 0;
};

struct TextStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "text_start";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter&) const override {}
  platform::Status ReadData(const platform::json::ObjectReader&) override { return {}; }
};

struct TextDeltaEvent final : StreamEvent {
  static constexpr StreamEventType kType = "text_delta";
  explicit TextDeltaEvent(std::string delta = {}) : delta(std::move(delta)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string delta;
};

struct TextEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "text_end";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter&) const override {}
  platform::Status ReadData(const platform::json::ObjectReader&) override { return {}; }
};

struct ToolStartEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_start";
  ToolStartEvent() = default;
  ToolStartEvent(std::string tool_call_id, std::string tool_name)
      : tool_call_id(std::move(tool_call_id)), tool_name(std::move(tool_name)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string tool_name;
};

struct ToolEndEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_end";
  ToolEndEvent() = default;
  ToolEndEvent(std::string tool_call_id, std::string tool_name)
      : tool_call_id(std::move(tool_call_id)), tool_name(std::move(tool_name)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string tool_name;
};

// A tool's answer; also the single part of a message with role "tool".
struct ToolResultEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_result";
  ToolResultEvent() = default;
  ToolResultEvent(std::string tool_call_id, std::string tool_name, std::string result, std::string error)
      : tool_call_id(std::move(tool_call_id)),
        tool_name(std::move(tool_name)),
        result(std::move(result)),
        error(std::move(error)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string tool_name;  // omitted when empty
  std::string result;     // omitted when empty
  std::string error;      // omitted when empty

  static constexpr TextMember<ToolResultEvent> kMembers[] = {
      {"tool_call_id", &ToolResultEvent::tool_call_id},
      {"tool_name", &ToolResultEvent::tool_name, kOmitEmpty},
      {"result", &ToolResultEvent::result, kOmitEmpty},
      {"error", &ToolResultEvent::error, kOmitEmpty},
  };
};

struct ToolErrorEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_error";
  ToolErrorEvent() = default;
  ToolErrorEvent(std::string tool_call_id, std::string error)
      : tool_call_id(std::move(tool_call_id)), error(std::move(error)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
  std::string error;
};

struct ToolCancelledEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_cancelled";
  explicit ToolCancelledEvent(std::string tool_call_id = {}) : tool_call_id(std::move(tool_call_id)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string tool_call_id;
};

// A failure of a run or of a turn.
struct ErrorEvent final : StreamEvent {
  static constexpr StreamEventType kType = "error";
  ErrorEvent() = default;
  ErrorEvent(int64_t code, std::string error) : code(code), error(std::move(error)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  int64_t code = 0;  // omitted when 0
  std::string error;
};

// The only type string with a hyphen.
struct ContextOverflowEvent final : StreamEvent {
  static constexpr StreamEventType kType = "context-overflow";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter&) const override {}
  platform::Status ReadData(const platform::json::ObjectReader&) override { return {}; }
};

struct ContextCompactedEvent final : StreamEvent {
  static constexpr StreamEventType kType = "context_compacted";
  ContextCompactedEvent() = default;
  ContextCompactedEvent(std::string strategy, std::string trigger, int64_t dropped_messages, int64_t remaining_messages)
      : strategy(std::move(strategy)),
        trigger(std::move(trigger)),
        dropped_messages(dropped_messages),
        remaining_messages(remaining_messages) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string strategy;
  std::string trigger;
  int64_t dropped_messages = 0;
  int64_t remaining_messages = 0;
};

// A text part of a message.
struct TextEvent final : StreamEvent {
  static constexpr StreamEventType kType = "text";
  explicit TextEvent(std::string text = {}) : text(std::move(text)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string text;

  static constexpr TextMember<TextEvent> kMembers[] = {{"text", &TextEvent::text}};
};

// A media part of a message.
struct MediaEvent final : StreamEvent {
  static constexpr StreamEventType kType = "media";
  MediaEvent() = default;
  MediaEvent(std::string kind, std::string url, std::string media_type, std::string display_name)
      : kind(std::move(kind)),
        url(std::move(url)),
        media_type(std::move(media_type)),
        display_name(std::move(display_name)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string kind;
  std::string url;
  std::string media_type;    // omitted when empty
  std::string display_name;  // JSON "name"; omitted when empty

  static constexpr TextMember<MediaEvent> kMembers[] = {
      {"kind", &MediaEvent::kind},
      {"url", &MediaEvent::url},
      {"media_type", &MediaEvent::media_type, kOmitEmpty},
      {"name", &MediaEvent::display_name, kOmitEmpty},
  };
};

// A tool call of the model; the tool-call parts of an assistant message.
struct ToolCallEvent final : StreamEvent {
  static constexpr StreamEventType kType = "tool_call";
  ToolCallEvent() = default;
  ToolCallEvent(std::string id, std::string tool_name, std::string args_json)
      : id(std::move(id)), tool_name(std::move(tool_name)), args_json(std::move(args_json)) {}
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string id;
  std::string tool_name;
  std::string args_json;  // the call's arguments as JSON text

  static constexpr TextMember<ToolCallEvent> kMembers[] = {
      {"id", &ToolCallEvent::id},
      {"tool_name", &ToolCallEvent::tool_name},
      {"args_json", &ToolCallEvent::args_json},
  };
};

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_BUILTIN_H_
