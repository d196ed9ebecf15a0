// -----------------------------------------------------------------------------
// File: model_support.h
// -----------------------------------------------------------------------------
//
// Small helpers shared by the tests of the model client and its protocols:
// messages of one part, a tool definition, a protocol's request body as
// text, and a reader drained into event envelopes so that tests can compare
// exact bodies and events.
//
// Example:
//
//   auto reader = MakeStreaming(ctx, client, {UserText("hi")}, params);
//   EXPECT_THAT(Drain(**reader), ElementsAre(R"({"type":"text","data":{"text":"Hi"}})"));
//
//   RequestBody body{completion::BuildParams};
//   EXPECT_EQ(body({UserText("hi")}), R"({"model":"m","messages":[...],...})");
//
// Header-only; for tests only.

#ifndef KELVAR_TESTING_MODEL_SUPPORT_H_
#define KELVAR_TESTING_MODEL_SUPPORT_H_

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/core/message.h"
#include "kelvar/event/builtin.h"
#include "kelvar/event/envelope.h"
#include "kelvar/model/model.h"
#include "kelvar/model/openai_api/call_params.h"
#include "kelvar/tool/static_definition.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::model::testing {

inline core::Message Msg(std::string_view role, std::vector<event::EventPtr> parts) {
  return core::Message{.role = std::string(role), .parts = std::move(parts)};
}

inline core::Message UserText(std::string text) {
  return Msg(core::kRoleUser, {std::make_shared<event::TextEvent>(std::move(text))});
}

inline event::EventPtr Text(std::string text) { return std::make_shared<event::TextEvent>(std::move(text)); }

inline event::EventPtr Media(std::string kind, std::string url, std::string media_type = {},
                             std::string display_name = {}) {
  return std::make_shared<event::MediaEvent>(std::move(kind), std::move(url), std::move(media_type),
                                             std::move(display_name));
}

inline event::EventPtr Call(std::string id, std::string name, std::string args) {
  return std::make_shared<event::ToolCallEvent>(std::move(id), std::move(name), std::move(args));
}

inline event::EventPtr Result(std::string call_id, std::string result, std::string error = {}) {
  return std::make_shared<event::ToolResultEvent>(std::move(call_id), "", std::move(result), std::move(error));
}

inline tool::DefinitionPtr Tool(std::string name, std::string description, nlohmann::json parameters) {
  return std::make_shared<tool::StaticDefinition>(std::move(name), std::move(description), std::move(parameters),
                                                  nullptr);
}

// The request body that a protocol's BuildParams writes, with a background
// context and a default HTTP client; a failure as "error: <text>".
class RequestBody {
 public:
  using Builder = platform::Result<std::string> (*)(const platform::cancel::Context&, const std::vector<core::Message>&,
                                                    const openai_api::CallParams&, const platform::http::Client&);

  explicit RequestBody(Builder build) : build_(build) {}

  std::string operator()(const std::vector<core::Message>& messages, const openai_api::CallParams& params) const {
    auto body = build_(ctx_, messages, params, http_);
    return body.ok() ? *body : "error: " + body.error().text();
  }
  // With model "m" and every other setting at its default.
  std::string operator()(const std::vector<core::Message>& messages) const { return (*this)(messages, {.model = "m"}); }

 private:
  Builder build_;
  platform::cancel::Context ctx_ = platform::cancel::Background();
  platform::http::Client http_;
};

// The envelope of an event, or "<null>".
inline std::string Envelope(const event::EventPtr& e) {
  auto text = event::EncodeEvent(e);
  return text.ok() ? *text : "<null>";
}

// The envelopes of a "text" event and of an "llm_request_end" event, written
// out as the readers' tests expect them.
inline std::string TextEnvelope(const std::string& text) {
  return R"({"type":"text","data":{"text":")" + text + R"("}})";
}
inline std::string EndEnvelope(const std::string& reason) {
  return R"({"type":"llm_request_end","data":{"finish_reason":")" + reason + R"("}})";
}

// Every event the reader yields, as envelopes.
inline std::vector<std::string> Drain(EventReader& reader) {
  std::vector<std::string> out;
  while (reader.Next()) out.push_back(Envelope(reader.Current()));
  return out;
}

// The error text of a reader after Drain, "" when it ended cleanly.
inline std::string ErrText(const EventReader& reader) {
  platform::Status st = reader.Err();
  return st.ok() ? std::string() : st.error().text();
}

}  // namespace kelvar::model::testing

#endif  // KELVAR_TESTING_MODEL_SUPPORT_H_
