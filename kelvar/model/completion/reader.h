// -----------------------------------------------------------------------------
// File: reader.h
// -----------------------------------------------------------------------------
//
// The chat-completions half of the model client: starts one streamed
// "POST chat/completions" and reads the answer's chunks back as model events.
//
// Example:
//
//   auto reader = MakeStreaming(ctx, client, messages, params);
//   if (!reader.ok()) return reader.error();      // nothing was sent
//   while ((*reader)->Next()) Handle((*reader)->Current());
//   if (auto st = (*reader)->Err(); !st.ok()) ...   // HTTP, API or stream failure
//
// Events, per chunk, from its first choice: a "text" for non-empty content,
// a "text" for a non-empty refusal, and a "tool_call" for the call that the
// chunk completed (accumulator.h). At the clean end of the stream: a
// "tool_call" for each call that no later chunk completed, then
// "llm_request_end" when the first choice has a finish reason, and
// "llm_usage" (with the reader's model and the last cost the usage carried)
// when any of its numbers is non-zero. A failure hands out nothing more.
//
// The request goes out when Next is first called. A reader belongs to the one
// thread that drains it; it holds no lock.

#ifndef KELVAR_MODEL_COMPLETION_READER_H_
#define KELVAR_MODEL_COMPLETION_READER_H_

#include <memory>
#include <string>
#include <vector>

#include "kelvar/core/message.h"
#include "kelvar/model/completion/accumulator.h"
#include "kelvar/model/completion/chunk.h"
#include "kelvar/model/model.h"
#include "kelvar/model/openai_api/call_params.h"
#include "kelvar/model/openai_api/client.h"
#include "kelvar/model/openai_api/sse_stream.h"
#include "kelvar/model/openai_api/stream_reader.h"

namespace kelvar::model::completion {

// The path of the endpoint below the base URL.
inline constexpr std::string_view kPath = "chat/completions";

class EventReader final : public openai_api::StreamEventReader {
 public:
  // Reads `stream`; `model` is reported in "llm_usage".
  EventReader(std::unique_ptr<openai_api::SseJsonStream> stream, std::string model);

 private:
  // Plain text chunks, nearly every one of a stream, are read without a
  // tree (ReadPlainChunk); the others go to Accept.
  bool AcceptQuick(const std::vector<platform::json::RawMember>& members) override;
  // Takes one chunk; a chunk that cannot be read or added ends the stream.
  void Accept(const nlohmann::json& value) override;
  void AcceptChunk(Chunk chunk);
  void Finish() override;

  ChunkAccumulator acc_;
  std::string completion_id_;  // the first non-empty chunk id
  double usage_cost_ = 0;      // the last cost a chunk's usage carried
  bool has_cost_ = false;
};

// Builds the request body (BuildParams) and returns a reader that sends it.
// Fails with "openai client is nil" without a client and with the error of
// BuildParams; in both cases nothing is sent.
platform::Result<std::unique_ptr<model::EventReader>> MakeStreaming(
    const platform::cancel::Context& ctx, const std::shared_ptr<const openai_api::Client>& client,
    const std::vector<core::Message>& messages, const openai_api::CallParams& params);

}  // namespace kelvar::model::completion

#endif  // KELVAR_MODEL_COMPLETION_READER_H_
