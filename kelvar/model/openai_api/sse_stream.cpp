#include "kelvar/model/openai_api/sse_stream.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::model::openai_api {
namespace {

// The "error" member of an event is looked up by its exact name, as a path
// in the raw document.
constexpr std::string_view kErrorMember = "error";

// The text of an "error" member as the stream reports it: a string's
// content, nothing for null, the raw JSON of anything else (the member the
// tree holds, the last when the name is repeated).
std::string ErrorMemberText(const nlohmann::json& member, const std::string& data) {
  if (member.is_string()) return member.get<std::string>();
  if (member.is_null()) return {};
  return std::string(platform::json::MemberValue(data, kErrorMember, platform::json::Match::kExact).value_or(""));
}

// How much of a body without events is kept to be shown, before and after
// masking.
constexpr size_t kHeadKept = 4096;
constexpr size_t kHeadShown = 200;

}  // namespace

SseJsonStream::SseJsonStream(Opener open, Redactor redact)
    : open_(std::move(open)), redact_(std::move(redact)), value_(std::make_unique<nlohmann::json>()) {}

SseJsonStream::~SseJsonStream() = default;

const nlohmann::json& SseJsonStream::Value() const { return *value_; }

bool SseJsonStream::Fail(const platform::Error& error) {
  err_ = redact_ ? redact_(error) : error;
  finished_ = true;
  body_ = {};
  return false;
}

bool SseJsonStream::FailEmpty() {
  // The key is masked before the text is cut, so that a cut cannot leave
  // part of it in the clear.
  const std::string masked = redact_ ? redact_(platform::Error(head_)).text() : head_;
  std::string_view shown = platform::text::TruncateBytes(masked, kHeadShown);
  std::string text = "model answer held no event: status " + std::to_string(body_.status) + ", content type " +
                     platform::text::Quote(body_.content_type) + ", body " + platform::text::Quote(shown);
  if (shown.size() < masked.size()) text += " (cut)";
  finished_ = true;
  body_ = {};
  err_ = platform::Error(std::move(text));
  return false;
}

bool SseJsonStream::Accept(const std::string& data) {
  if (done_) return false;
  if (data.starts_with("[DONE]")) {
    done_ = true;
    return false;
  }
  any_document_ = true;
  quick_taken_ = false;
  if (quick_) {
    // Anything out of the ordinary (text the tree would refuse, numbers
    // beyond a double included, not an object, an error) goes the tree's
    // way, which reports it.
    auto members = platform::json::SplitObject(data, "object", platform::json::Numbers::kDouble);
    if (members.ok() && platform::json::FindMember(*members, kErrorMember, platform::json::Match::kExact) == nullptr &&
        quick_(*members)) {
      quick_taken_ = true;
      return true;
    }
  }
  auto doc = platform::json::Parse(data);
  if (!doc.ok()) return Fail(doc.error());
  if (doc->is_object()) {
    if (auto it = doc->find(kErrorMember); it != doc->end()) {
      return Fail(platform::Error("received error while streaming: " + ErrorMemberText(*it, data)));
    }
  }
  *value_ = std::move(*doc);
  return true;
}

bool SseJsonStream::Next() {
  if (finished_) return false;
  if (!opened_) {
    opened_ = true;
    auto body = open_();
    if (!body.ok()) return Fail(body.error());
    body_ = std::move(*body);
  }
  while (true) {
    while (auto event = sse_.Next()) {
      if (Accept(event->data)) return true;
      if (finished_) return false;
    }
    if (body_ended_) {
      if (!any_document_) return FailEmpty();
      finished_ = true;
      body_ = {};
      return false;
    }
    auto chunk = body_.read();
    if (!chunk.ok()) return Fail(chunk.error());
    if (chunk->empty()) {
      sse_.End();
      body_ended_ = true;
    } else {
      if (!any_document_ && head_.size() < kHeadKept) head_.append(chunk->substr(0, kHeadKept - head_.size()));
      sse_.Feed(*chunk);
    }
  }
}

void SseJsonStream::Close() {
  finished_ = true;
  opened_ = true;
  body_ = {};
}

std::unique_ptr<SseJsonStream> PostSseJsonStream(const platform::cancel::Context& ctx,
                                                 const std::shared_ptr<const Client>& client, std::string_view path,
                                                 std::string body, platform::http::Headers headers) {
  // The opener runs once (Next), so the body can go to the request whole.
  auto open = [ctx, client, path = std::string(path), body = std::move(body),
               headers = std::move(headers)]() mutable -> platform::Result<SseJsonStream::Body> {
    auto answer = client->Post(ctx, path, std::move(body), headers);
    if (!answer.ok()) return answer.error();
    std::shared_ptr<platform::http::BodyStream> stream = std::move(*answer);
    return SseJsonStream::Body{.read = [stream] { return stream->ReadChunk(); },
                               .status = stream->head().status,
                               .content_type = stream->head().headers.Get("Content-Type")};
  };
  auto redact = [client](const platform::Error& e) { return client->Redact(e); };
  return std::make_unique<SseJsonStream>(std::move(open), std::move(redact));
}

}  // namespace kelvar::model::openai_api
