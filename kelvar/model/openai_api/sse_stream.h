// -----------------------------------------------------------------------------
// File: sse_stream.h
// -----------------------------------------------------------------------------
//
// The events of a streamed API answer as parsed JSON documents: the body is
// read as server-sent events, each event's data is one JSON document. An
// event whose data starts with "[DONE]" ends the documents (the rest of the
// body is read and dropped); a document with a top-level "error" member ends
// the stream with "received error while streaming: <member>"; data that is
// not JSON ends it with the JSON reader's error. A body that ends without
// "[DONE]" ends the documents cleanly as well.
//
// The request is sent only when the first document is asked for, so a stream
// can be made before anything goes on the wire.
//
// Example:
//
//   auto stream = PostSseJsonStream(ctx, client, "responses", body, {});
//   while (stream->Next()) Handle(stream->Value());
//   if (stream->Err()) return *stream->Err();
//
// Memory: one network read, one event and its parsed document at a time.
// A stream belongs to one thread; it holds no lock.

#ifndef KELVAR_MODEL_OPENAI_API_SSE_STREAM_H_
#define KELVAR_MODEL_OPENAI_API_SSE_STREAM_H_

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "kelvar/model/openai_api/client.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/http/sse_reader.h"
#include "platform/json/json.h"
#include "platform/result.h"

namespace kelvar::model::openai_api {

class SseJsonStream {
 public:
  // An answer being read: its bytes in pieces as they arrive, an empty piece
  // at the end (a piece stays valid until the next call), and what the
  // no-event error names.
  struct Body {
    std::function<platform::Result<std::string_view>()> read;
    int status = 0;
    std::string content_type{};
  };
  // Sends the request; called at most once, by the first Next.
  using Opener = std::function<platform::Result<Body>()>;
  // Masks credentials in the errors the stream reports.
  using Redactor = std::function<platform::Error(const platform::Error&)>;

  SseJsonStream(Opener open, Redactor redact);
  ~SseJsonStream();
  SseJsonStream(const SseJsonStream&) = delete;
  SseJsonStream& operator=(const SseJsonStream&) = delete;

  // Takes a document from its members without building its tree, when it
  // can: true when it took the document whole, false (having changed
  // nothing) to have the tree built as usual. Given only what the tree
  // would take (one JSON object by platform::json::Validate, numbers in a
  // double's range) without an "error" member; what it takes it must read as
  // the tree's reader would, by the same rules (member lookup, string
  // decoding), or give up.
  using QuickReader = std::function<bool(const std::vector<platform::json::RawMember>& members)>;

  // Offers every document to `quick` before its tree is built. Most of a
  // stream is small documents of a few string members, and a tree costs
  // several times more than the split.
  void set_quick_reader(QuickReader quick) { quick_ = std::move(quick); }

  // Advances to the next document; false at the end and after a failure, and
  // false from then on.
  bool Next();

  // True when the document of the last successful Next went to the quick
  // reader; Value() is then not its tree.
  bool quick() const { return quick_taken_; }

  // The document of the last successful Next.
  const nlohmann::json& Value() const;

  // After Next gave false: the failure (of the request, the body, the JSON or
  // an "error" member), or nullopt for a clean end.
  const std::optional<platform::Error>& Err() const { return err_; }

  // Drops the connection; later Next calls give false. Safe to repeat.
  void Close();

 private:
  bool Fail(const platform::Error& error);
  // Ends a body that held no document.
  bool FailEmpty();
  // Takes one event's data; true when it made a document current.
  bool Accept(const std::string& data);

  Opener open_;
  Redactor redact_;
  QuickReader quick_;
  Body body_;
  std::string head_;  // the first bytes of the body, while no document has come
  platform::http::SseReader sse_;
  std::unique_ptr<nlohmann::json> value_;
  std::optional<platform::Error> err_;
  bool opened_ = false;
  bool done_ = false;          // "[DONE]" seen: later events are dropped
  bool body_ended_ = false;    // the body has been read to its end
  bool finished_ = false;      // Next gives false from now on
  bool any_document_ = false;  // a document (or an "error" member) was read
  bool quick_taken_ = false;   // the current document went to quick_
};

// A stream whose first Next POSTs `body` to `path` through `client` (which it
// keeps alive), with `headers` added, and whose errors the client masks.
std::unique_ptr<SseJsonStream> PostSseJsonStream(const platform::cancel::Context& ctx,
                                                 const std::shared_ptr<const Client>& client, std::string_view path,
                                                 std::string body, platform::http::Headers headers);

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_SSE_STREAM_H_
