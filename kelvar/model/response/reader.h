// -----------------------------------------------------------------------------
// File: reader.h
// -----------------------------------------------------------------------------
//
// The Responses-API half of the model client: starts one streamed
// "POST responses" and reads the typed events of the answer back as model
// events.
//
// Example:
//
//   auto reader = MakeStreaming(ctx, client, messages, params);
//   if (!reader.ok()) return reader.error();      // nothing was sent
//   while ((*reader)->Next()) Handle((*reader)->Current());
//   if (auto st = (*reader)->Err(); !st.ok()) ...   // HTTP, API or stream failure
//
// Events: a "text" per output-text or refusal delta; a "tool_call" per
// function call, reported once by whichever of its two completing events
// ("response.function_call_arguments.done", "response.output_item.done")
// comes first; and after "response.completed" or "response.incomplete" an
// "llm_request_end" and, when any number is non-zero, an "llm_usage". A
// completed response whose text never came as deltas yields that text as one
// "text" first. An "error" event or "response.failed" ends the stream with
// its message. A stream that ends without a completing event yields no final
// events.
//
// The request goes out when Next is first called. A reader belongs to the one
// thread that drains it; it holds no lock.

#ifndef KELVAR_MODEL_RESPONSE_READER_H_
#define KELVAR_MODEL_RESPONSE_READER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvar/core/message.h"
#include "kelvar/model/model.h"
#include "kelvar/model/openai_api/call_params.h"
#include "kelvar/model/openai_api/client.h"
#include "kelvar/model/openai_api/field_reader.h"
#include "kelvar/model/openai_api/sse_stream.h"
#include "kelvar/model/openai_api/stream_reader.h"

namespace kelvar::model::response {

// The path of the endpoint below the base URL.
inline constexpr std::string_view kPath = "responses";

class EventReader final : public openai_api::StreamEventReader {
 public:
  // Reads `stream`; `model` is reported in "llm_usage".
  EventReader(std::unique_ptr<openai_api::SseJsonStream> stream, std::string model);

 private:
  // Text deltas, nearly every event of a stream, are read without a tree.
  bool AcceptQuick(const std::vector<platform::json::RawMember>& members) override;
  // Handles one stream event by its "type".
  // A member of the wrong JSON type fails the stream with the JSON reader's
  // text, and nothing of that document is handed out.
  void Accept(const nlohmann::json& value) override;
  void AcceptEvent(openai_api::FieldReader& event);
  void AcceptItemDone(openai_api::FieldReader& event);
  void AcceptArgumentsDone(openai_api::FieldReader& event);
  void QueueToolCall(int64_t output_index, std::string id, std::string name, std::string arguments);
  void AppendFinalEvents(const nlohmann::json& response);
  void AppendUsage(openai_api::FieldReader& response);

  std::map<int64_t, std::string> tool_names_;  // output index -> name of its function call
  bool has_text_ = false;                      // a "text" event has been queued
  std::set<int64_t> reported_calls_;           // output indexes whose call was reported
  // While one document is read: its events and the first fault found in it.
  std::vector<event::EventPtr> batch_;
  std::optional<platform::Error> fault_;
};

// Builds the request body (BuildParams) and returns a reader that sends it.
// Fails with "openai client is nil" without a client and with the error of
// BuildParams; in both cases nothing is sent.
platform::Result<std::unique_ptr<model::EventReader>> MakeStreaming(
    const platform::cancel::Context& ctx, const std::shared_ptr<const openai_api::Client>& client,
    const std::vector<core::Message>& messages, const openai_api::CallParams& params);

}  // namespace kelvar::model::response

#endif  // KELVAR_MODEL_RESPONSE_READER_H_
