// -----------------------------------------------------------------------------
// File: openai.h
// -----------------------------------------------------------------------------
//
// `OpenAI`, the Model over an OpenAI-compatible HTTP API. It speaks chat
// completions ("POST chat/completions", completion/) or, when the configured
// protocol normalises to "responses", the Responses API ("POST responses",
// response/); every call is streamed.
//
// Example:
//
//   ModelConfig config{.model = "gpt-4o", .protocol = "responses",
//                      .api_key = key, .base_url = "https://gateway.example/v1"};
//   std::shared_ptr<const OpenAI> model = MakeOpenAI(config);
//   auto answer = model->Chat(ctx, messages, {WithSystem("Be brief.")});
//
// The client, built once:
//   - starts from the environment: OPENAI_BASE_URL (else
//     https://api.openai.com/v1/), OPENAI_API_KEY, and OPENAI_ORG_ID and
//     OPENAI_PROJECT_ID as the OpenAI-Organization and OpenAI-Project headers;
//   - a non-blank api_key or base_url of the configuration, trimmed, wins;
//     the key goes out as "authorization: Bearer <key>";
//   - a timeout of 1 ns or more limits each HTTP attempt, body included; the
//     caller's context limits the whole call;
//   - every answer other than 200 is retried, 3 times at most (4 attempts),
//     pausing as Retry-After-Ms or Retry-After ask, else with exponential
//     back-off; then a status of 400 or above is an API error.
// Each call takes the configured model (trimmed) and temperature as defaults
// that the caller's options override field by field; a request id (trimmed)
// goes out as x-request-id.
//
// Threads: an OpenAI holds no mutable state; any number of threads may call
// it at once. Each reader belongs to the thread that drains it.

#ifndef KELVAR_MODEL_OPENAI_H_
#define KELVAR_MODEL_OPENAI_H_

#include <memory>
#include <vector>

#include "kelvar/model/model.h"
#include "kelvar/model/openai_api/client.h"
#include "kelvar/model/request_log.h"

namespace kelvar::model {

// What a client takes from outside its configuration. The defaults serve the
// program; tests replace them.
struct OpenAIOptions {
  openai_api::EnvLookup env = openai_api::ProcessEnvironment;
  platform::http::Client http{};
  openai_api::Backoff backoff{};
  RequestLogger log{};  // none: nothing is logged
  // More secrets to mask in the client's error texts (openai_api::ClientOptions).
  std::shared_ptr<const platform::text::KnownSecrets> secrets{};
};

class OpenAI final : public Model {
 public:
  OpenAI(ModelConfig config, std::shared_ptr<const openai_api::Client> client);

  platform::Result<Response> Chat(const platform::cancel::Context& ctx, const std::vector<core::Message>& messages,
                                  const std::vector<Option>& options) const override;
  platform::Result<std::unique_ptr<EventReader>> ChatStream(const platform::cancel::Context& ctx,
                                                            const std::vector<core::Message>& messages,
                                                            const std::vector<Option>& options) const override;
  // A copy of the configuration as NewOpenAI received it (key and base URL
  // not trimmed).
  ModelConfig Config() const override { return config_.Clone(); }

 private:
  const ModelConfig config_;
  const std::shared_ptr<const openai_api::Client> client_;
};

// A client for `config`. Cannot fail: a base URL that does not parse makes
// every call's reader fail with "invalid base url: <cause>".
std::shared_ptr<const OpenAI> MakeOpenAI(ModelConfig config, OpenAIOptions options = {});

}  // namespace kelvar::model

#endif  // KELVAR_MODEL_OPENAI_H_
