/*
 * Implements the shared HTTP client. Construction completes the base URL, gathers the secrets to
 * mask and sets the fixed headers. Post builds one request and repeats Attempt until ShouldRetry
 * declines or the retries run out; each attempt passes through the middleware, if any, to the
 * transport, with RetryDelay pauses in between. It then turns an answer of 400 or above into an
 * APIError or hands back the body. Transport and API errors pass through Redact, while base URL
 * and context errors are returned unchanged.
 */
#include "kelvar/model/openai_api/client.h"

#include <cstdlib>
#include <utility>

#include "kelvar/model/openai_api/api_error.h"
#include "platform/http/url.h"

namespace kelvar::model::openai_api {
namespace {

using platform::Error;
using platform::Result;
using platform::http::Headers;

// Enough for any error document an API sends; the rest is not read.
constexpr size_t kMaxErrorBody = size_t{1} << 20;

// The base URL completed so that "path" resolves below it.
Result<std::string> CompleteBase(std::string_view base_url) {
  auto url = platform::http::ParseUrl(base_url);
  if (!url.ok()) return Error("invalid base url: " + url.error().text());
  std::string path = url->path;
  if (path.empty() ? url->has_authority : path.back() != '/') path += '/';
  std::string out;
  // Only the scheme, authority and path are rebuilt, so a query or fragment is dropped;
  // "/api/v2?unused=1" becomes "/api/v2/".
  if (!url->scheme.empty()) out = url->scheme + ":";
  if (url->has_authority) {
    out += "//";
    // User information is kept so the transport can use it; error texts mask it later through
    // RedactUrl and secrets_.
    if (!url->user_info.empty()) out += url->user_info + "@";
    out += url->HostPort();
  }
  return out + path;
}

// The caller's secrets with the client's own credentials added.
platform::text::KnownSecrets ClientSecrets(const ClientOptions& options) {
  // Adds go into a copy, so the caller's shared matcher is never changed.
  platform::text::KnownSecrets secrets = options.secrets ? *options.secrets : MakeKnownSecrets();
  if (options.api_key) secrets.Add(*options.api_key);
  for (const std::string& credential : platform::http::UserInfoCredentials(options.base_url)) secrets.Add(credential);
  return secrets;
}

std::string FirstCode(const Error& error) {
  // Walks from the outer error through its causes and takes the first non-empty code. The rebuilt
  // error in Redact keeps only that code and none of the causes.
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    if (!e->code().empty()) return e->code();
  }
  return {};
}

}  // namespace

platform::text::KnownSecrets MakeKnownSecrets() {
  return platform::text::KnownSecrets(std::string(kSecretMask), kMinSecretSize);
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ClientOptions ClientOptionsFromEnvironment(const EnvLookup& env) {
  ClientOptions options;
  // The base URL is replaced only when the variable is set, even to ""; the other three are taken
  // as optionals directly.
  if (auto base = env("OPENAI_BASE_URL")) options.base_url = std::move(*base);
  options.api_key = env("OPENAI_API_KEY");
  options.organization = env("OPENAI_ORG_ID");
  options.project = env("OPENAI_PROJECT_ID");
  return options;
}

Client::Client(ClientOptions options)
    : options_(std::move(options)), base_(CompleteBase(options_.base_url)), secrets_(ClientSecrets(options_)) {
  headers_.Set("Content-Type", "application/json");
  headers_.Set("Accept", "application/json");
  if (options_.api_key) headers_.Set("authorization", "Bearer " + *options_.api_key);
  if (options_.organization) headers_.Set("OpenAI-Organization", *options_.organization);
  if (options_.project) headers_.Set("OpenAI-Project", *options_.project);
}

Result<std::string> Client::Endpoint(std::string_view path) const {
  if (!base_.ok()) return base_.error();
  return *base_ + std::string(path);
}

std::string Client::Redact(std::string_view text) const { return secrets_.Mask(platform::http::RedactUrl(text)); }

Error Client::Redact(const Error& error) const {
  std::string text = error.text();
  std::string masked = Redact(text);
  // An error with nothing to mask is returned untouched, keeping its whole cause chain.
  if (masked == text) return error;
  return Error(std::move(masked), FirstCode(error));
}

Result<Answer> Client::Attempt(const platform::cancel::Context& ctx, const platform::http::Request& request) const {
  // The lambda captures ctx by reference, so it is only valid during this call, which is also the
  // only time the middleware can run it.
  RoundTrip send = [&](const platform::http::Request& r) -> Result<Answer> {
    auto stream = options_.http.Open(ctx, r);
    if (!stream.ok()) return stream.error();
    // The head is copied out of the stream so the middleware can edit it without touching the
    // stream.
    Answer answer{.head = (*stream)->head(), .body = std::move(*stream)};
    return answer;
  };
  if (options_.middleware) return options_.middleware(request, send);
  return send(request);
}

Error Client::AnswerError(const platform::http::Request& request, Answer answer) const {
  // A missing body counts as empty, and at most kMaxErrorBody bytes are read.
  auto body = answer.body != nullptr ? answer.body->ReadAll(kMaxErrorBody) : Result<std::string>(std::string());
  // A failed body read is reported in place of the API error.
  if (!body.ok()) return Redact(body.error());
  return Redact(APIError(request.method, request.url, answer.head.status, *body));
}

Result<std::unique_ptr<platform::http::BodyStream>> Client::Post(const platform::cancel::Context& ctx,
                                                                 std::string_view path, std::string body,
                                                                 const Headers& extra) const {
  auto url = Endpoint(path);
  if (!url.ok()) return url.error();
  platform::http::Request request{
      .method = "POST", .url = std::move(*url), .headers = headers_, .body = std::move(body)};
  // Extra headers are set after the defaults and replace any of the same name.
  for (const platform::http::Header& h : extra) request.headers.Set(h.name, h.value);
  if (options_.timeout.count() > 0) request.timeout = options_.timeout;

  // This value is never returned, because the loop always makes at least one attempt.
  Result<Answer> answer = Error("no attempt was made");
  for (int retry = 0;; ++retry) {
    answer = Attempt(ctx, request);
    // The context is checked after each attempt, so an ended context wins even over an answer that
    // did arrive.
    if (auto err = ctx.Err()) return *err;
    const Headers* headers = answer.ok() ? &answer->head.headers : nullptr;
    const int status = answer.ok() ? answer->head.status : 0;
    // retry counts the retries already made. With max_retries 3, attempts run at retry 0 to 3 and
    // the fourth stops here. A transport failure reaches ShouldRetry as null headers with status
    // 0.
    if (retry >= options_.max_retries || !ShouldRetry(headers, status)) break;
    const auto pause = RetryDelay(headers, retry, options_.backoff, RandomFraction());
    // The answer is released before the pause, so no connection is held while sleeping.
    if (answer.ok()) answer->body.reset();  // drops the refused answer's connection
    // Sleep ends early when the context ends, returning its error.
    if (auto slept = ctx.Sleep(pause); !slept.ok()) return slept.error();
  }
  if (!answer.ok()) return Redact(answer.error());
  // A status below 400 after the loop, including a retried 202 or a 3xx, is returned as accepted.
  if (answer->head.status >= 400) return AnswerError(request, std::move(*answer));
  return std::move(answer->body);
}

}  // namespace kelvar::model::openai_api
