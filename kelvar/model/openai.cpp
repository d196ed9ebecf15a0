/*
 * Builds the OpenAI model on the openai_api client and routes each chat call to one of two
 * streaming readers. MakeOpenAI starts from the client options the environment gives and lays the
 * configuration over them. It also installs a middleware that marks every non-200 answer for retry
 * and logs each attempt. ChatStream merges the configured defaults with the caller's options into
 * CallParams and picks the Responses or chat completions reader by the normalised protocol. Chat
 * drains that stream into one Response.
 */
#include "kelvar/model/openai.h"

#include <utility>

#include "kelvar/model/completion/reader.h"
#include "kelvar/model/response/reader.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace kelvar::model {
namespace {

using platform::text::Trimmed;

// The level is "error" only when no answer came back at all; a 401 or 503 still logs as "info"
// with its status. The id comes from the request's own header, so it is blank unless ChatStream
// set one.
void LogAttempt(const RequestLogger& log, const platform::http::Request& request,
                const platform::Result<openai_api::Answer>& answer) {
  LLMRequestLog record{.level = answer.ok() ? "info" : "error",
                       .message = "llm request completed",
                       .llm_request_id = Trimmed(request.headers.Get("x-request-id")),
                       .method = request.method,
                       .url = platform::http::RedactUrl(request.url)};
  if (answer.ok()) {
    record.status_code = answer->head.status;
  } else {
    record.error = answer.error();
  }
  log(record);
}

// Every answer but a 200 is worth another attempt: gateways answer
// overloads and their own faults with all kinds of codes.
openai_api::Middleware RetryAllNonOKMiddleware(RequestLogger log) {
  return [log = std::move(log)](const platform::http::Request& request, const openai_api::RoundTrip& next) {
    platform::Result<openai_api::Answer> answer = next(request);
    // An "x-should-retry: true" header makes Client::Post retry regardless of status, so a 202 or
    // 401 is retried too. After the last attempt a status of 400 or above still becomes an
    // APIError, while a non-200 success is handed back to be read.
    if (answer.ok() && answer->head.status != 200) answer->head.headers.Set("x-should-retry", "true");
    // This runs after the mark on every attempt the client makes, so each attempt gets exactly one
    // record.
    if (log) LogAttempt(log, request, answer);
    return answer;
  };
}

}  // namespace

OpenAI::OpenAI(ModelConfig config, std::shared_ptr<const openai_api::Client> client)
    : config_(std::move(config)), client_(std::move(client)) {}

platform::Result<std::unique_ptr<EventReader>> OpenAI::ChatStream(const platform::cancel::Context& ctx,
                                                                  const std::vector<core::Message>& messages,
                                                                  const std::vector<Option>& options) const {
  std::vector<Option> defaults;
  // A model that is blank after trimming adds no default, leaving the model to the caller's
  // options.
  if (std::string model = Trimmed(config_.model); !model.empty()) defaults.push_back(WithModel(std::move(model)));
  if (config_.temperature) defaults.push_back(WithTemperature(*config_.temperature));
  // The caller's options are appended after the built defaults, so when BuildOptions applies them
  // in order the caller's values override the defaults.
  std::vector<Option> merged = AsOptions(BuildOptions(defaults));
  merged.insert(merged.end(), options.begin(), options.end());
  Options opts = BuildOptions(merged);

  openai_api::CallParams params{.system = std::move(opts.system),
                                .model = std::move(opts.model),
                                .user = std::move(opts.user),
                                .temperature = opts.temperature,
                                .tools = std::move(opts.tools),
                                .parallel_tool_calls = opts.ParallelToolCallsEnabled()};
  // A blank request id sends no header, and LogAttempt then records a blank id.
  if (std::string id = Trimmed(opts.request_id); !id.empty()) params.headers.Set("x-request-id", id);

  // Every protocol value that does not normalise to the Responses one goes to chat completions.
  if (config_.NormalizedProtocol() == kProtocolResponses) {
    return response::MakeStreaming(ctx, client_, messages, params);
  }
  return completion::MakeStreaming(ctx, client_, messages, params);
}

platform::Result<Response> OpenAI::Chat(const platform::cancel::Context& ctx,
                                        const std::vector<core::Message>& messages,
                                        const std::vector<Option>& options) const {
  auto reader = ChatStream(ctx, messages, options);
  if (!reader.ok()) return reader.error();
  // The reader is closed whether or not reading succeeded; the close result is dropped and the
  // read result is returned.
  auto response = ReadChatStream(reader->get());
  (void)(*reader)->Close();
  return response;
}

std::shared_ptr<const OpenAI> MakeOpenAI(ModelConfig config, OpenAIOptions options) {
  openai_api::ClientOptions client = openai_api::ClientOptionsFromEnvironment(options.env);
  if (std::string key = Trimmed(config.api_key); !key.empty()) client.api_key = std::move(key);
  if (std::string base = Trimmed(config.base_url); !base.empty()) client.base_url = std::move(base);
  // A zero or negative timeout leaves the client's own value, which by default means no limit.
  if (config.timeout.count() >= 1) client.timeout = config.timeout;
  // Fixed at 3 retries, so one call makes at most 4 attempts.
  client.max_retries = 3;
  client.backoff = options.backoff;
  client.middleware = RetryAllNonOKMiddleware(std::move(options.log));
  client.http = std::move(options.http);
  client.secrets = std::move(options.secrets);
  return std::make_shared<const OpenAI>(std::move(config),
                                        std::make_shared<const openai_api::Client>(std::move(client)));
}

}  // namespace kelvar::model
