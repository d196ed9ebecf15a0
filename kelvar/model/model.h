// -----------------------------------------------------------------------------
// File: model.h
// -----------------------------------------------------------------------------
//
// The agent's only way to a language model. `Model` is what the run loop
// streams from and what the context manager and the media tools call for whole
// answers; `Options` are the settings of one call, built from `Option`
// setters; `EventReader` delivers the events of one streamed call, and
// `ReadChatStream` folds such a stream into one `Response`. The one
// implementation, a client of an OpenAI-compatible API, is in openai.h.
//
// Example:
//
//   std::shared_ptr<const Model> model = MakeOpenAI(config);
//   auto reader = model->ChatStream(ctx, messages, {WithSystem(prompt), WithTools(defs)});
//   if (!reader.ok()) return reader.error();
//   while ((*reader)->Next()) Handle((*reader)->Current());
//   platform::Status end = (*reader)->Err();
//   (*reader)->Close();
//
//   auto answer = model->Chat(ctx, {prompt_message}, {});
//   if (answer.ok()) std::string text = answer->Text();
//
// A reader yields "text" events (one per piece of streamed text), "tool_call"
// events (one per completed function call), then at most one
// "llm_request_end" and at most one "llm_usage", in that order, at the end.
//
// Threads: a Model holds no mutable state; any number of threads may call it
// at once. A reader belongs to the one thread that drains it.

#ifndef KELVAR_MODEL_MODEL_H_
#define KELVAR_MODEL_MODEL_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/core/message.h"
#include "kelvar/core/run.h"
#include "kelvar/event/event.h"
#include "kelvar/tool/definition.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::model {

// The protocol names NormalizedProtocol yields.
inline constexpr std::string_view kProtocolChatCompletions = "chat_completions";
inline constexpr std::string_view kProtocolResponses = "responses";

// The settings of one client. JSON keys in the comments (they serve YAML as
// well).
struct ModelConfig {
  std::string model{};     // "model": default model name of every call
  std::string protocol{};  // "protocol", omitted when empty: read through NormalizedProtocol
  std::string api_key{};   // "api_key": bearer key; blank means the environment's
  std::string base_url{};  // "base_url": API base; blank means the environment's
  // "timeout" (JSON: integer nanoseconds): limit of each HTTP attempt, the
  // streamed body included; below 1 ns means none.
  std::chrono::nanoseconds timeout{0};
  std::optional<double> temperature{};         // "temperature", omitted when absent
  std::vector<std::string> fallback_models{};  // "fallback_models", omitted when empty; carried only

  // "responses" when the protocol, trimmed and lower-cased, is exactly
  // "response" or "responses"; "chat_completions" for every other value, the
  // empty one included.
  std::string NormalizedProtocol() const;

  // A deep copy (value semantics make every copy deep).
  ModelConfig Clone() const { return *this; }

  bool operator==(const ModelConfig&) const = default;
};

// The JSON form, members in declared order with the omissions above.
nlohmann::ordered_json ToJson(const ModelConfig& config);
// Reads the JSON form (names matched exactly, else without regard to case;
// unknown members ignored). Fails with the JSON reader's error.
platform::Result<ModelConfig> ModelConfigFromJson(const nlohmann::json& value);

// The settings of one model call.
struct Options {
  std::string system{};                       // system prompt
  std::string model{};                        // model name
  std::string user{};                         // end-user identifier sent to the API
  std::string request_id{};                   // correlation id, sent as x-request-id
  std::optional<double> temperature{};        // sampling temperature
  std::vector<tool::DefinitionPtr> tools{};   // tools offered to the model
  std::optional<bool> parallel_tool_calls{};  // whether several tools may be asked for at once

  // The value of parallel_tool_calls; true when absent.
  bool ParallelToolCallsEnabled() const { return parallel_tool_calls.value_or(true); }
};

// Changes an Options record in place. Every setter below ignores a null
// record. An empty std::function in a list of options is skipped.
using Option = std::function<void(Options*)>;

Option WithSystem(std::string system);
Option WithModel(std::string model);
Option WithUser(std::string user);
Option WithRequestID(std::string request_id);
Option WithTemperature(double temperature);
// A copy of the list (an empty list gives empty tools).
Option WithTools(std::vector<tool::DefinitionPtr> tools);
Option WithParallelToolCalls(bool enabled);

// A fresh Options with every field empty and parallel_tool_calls = true, with
// each non-empty option applied in order (a later one wins).
Options BuildOptions(const std::vector<Option>& options);

// The record as a list of options, in this order: system, model, user,
// request id (each only when non-empty), temperature (when present), tools
// (when non-empty), and always last WithParallelToolCalls with
// ParallelToolCallsEnabled(). Applying the list over other options leaves
// their values wherever this record's field is empty.
std::vector<Option> AsOptions(const Options& options);

// One whole answer. JSON keys: "message", "finish_reason" (omitted when
// empty), "usage" (always written).
struct Response {
  core::Message message{};
  std::string finish_reason{};
  core::Usage usage{};

  // The texts of the message's "text" and "text_delta" parts, concatenated in
  // part order with nothing between them.
  std::string Text() const;
};

// The JSON form of a response. Fails when a part cannot be written.
platform::Result<nlohmann::ordered_json> ToJson(const Response& response);

// The events of one streamed call.
class EventReader {
 public:
  virtual ~EventReader() = default;

  // Releases the HTTP answer; may be called at any time and more than once.
  virtual platform::Status Close() = 0;

  // The event made current by the last successful Next (null before).
  virtual event::EventPtr Current() const = 0;

  // After Next has returned false: ok when the stream ended cleanly, else the
  // failure (HTTP, API, stream or cancellation error).
  virtual platform::Status Err() const = 0;

  // Advances to the next event; false at the end of the stream and after a
  // failure, and false from then on.
  virtual bool Next() = 0;
};

class Model {
 public:
  virtual ~Model() = default;

  // Streams one call and folds it into a Response (ReadChatStream); the
  // reader is closed on every way out. An error of ChatStream is returned
  // unchanged.
  virtual platform::Result<Response> Chat(const platform::cancel::Context& ctx,
                                          const std::vector<core::Message>& messages,
                                          const std::vector<Option>& options) const = 0;

  // Starts one streamed call and returns its reader, which the caller owns
  // and closes. Errors returned here are those found before anything is sent
  // (a missing model name, a message the protocol cannot express, media that
  // cannot be loaded); HTTP, API and stream failures come from the reader's
  // Next and Err.
  virtual platform::Result<std::unique_ptr<EventReader>> ChatStream(const platform::cancel::Context& ctx,
                                                                    const std::vector<core::Message>& messages,
                                                                    const std::vector<Option>& options) const = 0;

  // A copy of the client's configuration.
  virtual ModelConfig Config() const = 0;
};

using ModelPtr = std::shared_ptr<const Model>;

// Reads `reader` to its end and returns the answer: consecutive texts become
// one "text" part; media (with a URL) and tool calls (with a name) keep their
// place between them; the last "llm_request_end" gives the finish reason and
// the last "llm_usage" the usage. Without a reported finish reason it is
// "tool_calls" when the message has a tool call, else "stop" when it has any
// part, else empty. Fails with "model stream reader is nil" for a null reader
// and with the reader's error when the stream failed. Does not close the
// reader.
platform::Result<Response> ReadChatStream(EventReader* reader);

}  // namespace kelvar::model

#endif  // KELVAR_MODEL_MODEL_H_
