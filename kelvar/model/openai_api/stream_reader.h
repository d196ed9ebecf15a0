// -----------------------------------------------------------------------------
// File: stream_reader.h
// -----------------------------------------------------------------------------
//
// What the stream readers of both wire protocols do alike: read the parsed
// documents of a streamed answer one at a time, hand out the model events
// they queue in order, and stop for good at the first failure. A protocol's
// reader only says what one document means (Accept) and what the clean end
// of the stream adds (Finish).
//
// Example:
//
//   class EventReader final : public openai_api::StreamEventReader {
//    public:
//     using StreamEventReader::StreamEventReader;
//
//    private:
//     void Accept(const nlohmann::json& value) override {
//       std::string text = String(value, "text");
//       if (text.empty()) return Fail(platform::Error("no text"));
//       Queue(std::make_shared<event::TextEvent>(std::move(text)));
//     }
//   };
//
// A reader belongs to the one thread that drains it; it holds no lock.

#ifndef KELVAR_MODEL_OPENAI_API_STREAM_READER_H_
#define KELVAR_MODEL_OPENAI_API_STREAM_READER_H_

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/event/event.h"
#include "kelvar/model/model.h"
#include "kelvar/model/openai_api/call_params.h"
#include "kelvar/model/openai_api/client.h"
#include "kelvar/model/openai_api/sse_stream.h"
#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

class StreamEventReader : public model::EventReader {
 public:
  // Reads `stream`; a null stream ends at once, cleanly. `model` is the model
  // the reader reports usage for.
  StreamEventReader(std::unique_ptr<SseJsonStream> stream, std::string model);

  // Closes the stream (its connection); safe to repeat.
  platform::Status Close() final;
  event::EventPtr Current() const final { return current_; }
  // The stream's failure or the first one Accept reported; ok otherwise.
  platform::Status Err() const final;
  // The next queued event. When none is queued, reads documents until one
  // queues an event; at the clean end of the stream calls Finish once and
  // hands out what it queued. After a failure, the events queued before it
  // still come out, then false from then on.
  bool Next() final;

 protected:
  // Takes one document of the stream: queues its events, or fails.
  virtual void Accept(const nlohmann::json& value) = 0;
  // The stream ended without a failure; queues the last events, if any.
  virtual void Finish() {}

  // Takes one document from its raw members (SseJsonStream::QuickReader),
  // once ReadQuickly was called: true when it took it, false (having queued
  // nothing) to have it go to Accept.
  virtual bool AcceptQuick(const std::vector<platform::json::RawMember>&) { return false; }
  // Offers every document to AcceptQuick first; for the constructor of a
  // reader that has one.
  void ReadQuickly();

  void Queue(event::EventPtr event) { pending_.push_back(std::move(event)); }
  // Ends the stream with `error`; no document is read after it.
  void Fail(platform::Error error) { err_ = std::move(error); }

  const std::string& model() const { return model_; }

 private:
  std::unique_ptr<SseJsonStream> stream_;
  std::string model_;
  event::EventPtr current_;
  std::deque<event::EventPtr> pending_;
  std::optional<platform::Error> err_;
  bool finalized_ = false;  // no more documents will be read
};

// Starts a streamed call of either protocol: fails with "openai client is
// nil" without a client and with the body builder's error (then nothing is
// sent); otherwise returns a `Reader` over the answer of POST `path`, which
// is sent on the reader's first Next. `build` makes the request body from the
// client's HTTP client (media are fetched with it).
template <typename Reader, typename BuildBody>
platform::Result<std::unique_ptr<model::EventReader>> MakeStreamingCall(const platform::cancel::Context& ctx,
                                                                        const std::shared_ptr<const Client>& client,
                                                                        std::string_view path, const CallParams& params,
                                                                        BuildBody build) {
  if (client == nullptr) return platform::Error("openai client is nil");
  platform::Result<std::string> body = build(client->http());
  if (!body.ok()) return body.error();
  auto stream = PostSseJsonStream(ctx, client, path, std::move(*body), params.headers);
  return std::unique_ptr<model::EventReader>(std::make_unique<Reader>(std::move(stream), params.model));
}

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_STREAM_READER_H_
