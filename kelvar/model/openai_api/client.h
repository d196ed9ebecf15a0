// -----------------------------------------------------------------------------
// File: client.h
// -----------------------------------------------------------------------------
//
// The client of an OpenAI-compatible HTTP API that both wire protocols use: a
// JSON POST to a path below the base URL with the bearer key and the
// organisation and project headers, repeated on failure, whose accepted answer
// is handed back as a body stream to read the server-sent events from.
//
// Example:
//
//   ClientOptions options = ClientOptionsFromEnvironment(ProcessEnvironment);
//   options.api_key = "sk-...";
//   auto client = std::make_shared<const Client>(std::move(options));
//   auto body = client->Post(ctx, "chat/completions", payload, {});
//   if (!body.ok()) return body.error();      // transport or API error
//   while (auto bytes = (*body)->ReadChunk(); bytes.ok() && !bytes->empty()) ...
//
// Attempts: at most 1 + max_retries. An attempt that ends without an answer
// is repeated; so is an answer whose "x-should-retry" header is "true" or
// that, without such a header, has status 408, 409, 429 or 500 and above. The
// pause in between comes from the answer's Retry-After-Ms or Retry-After
// header, else from the exponential back-off (retry.h). The middleware wraps
// every attempt and may change its answer's head. A context that ends stops
// everything at once with its error. After the last attempt an answer with
// status 400 or above becomes an APIError (api_error.h); any other answer is
// returned to be read.
//
// Error texts built here never show the client's credentials: the user
// information of every URL reads "***", and the API key, the user name and
// password of the base URL and every value of ClientOptions::secrets read
// "***" in every form platform::text::KnownSecrets finds (as they are,
// JSON-escaped as a gateway echoes them, percent-encoded, base64, split
// across lines). Texts the client does not build (the events of an accepted
// answer's body) are not its to mask.
//
// Threads: a Client is immutable after construction; any number of threads
// may call it at once. The middleware runs on the calling thread.

#ifndef KELVAR_MODEL_OPENAI_API_CLIENT_H_
#define KELVAR_MODEL_OPENAI_API_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelvar/model/openai_api/history_items.h"
#include "kelvar/model/openai_api/retry.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"

namespace kelvar::model::openai_api {

// The public endpoint used when neither the settings nor OPENAI_BASE_URL name
// one.
inline constexpr std::string_view kDefaultBaseURL = "https://api.openai.com/v1/";

// What a masked secret reads as in the texts the client builds; a program
// that masks more of its output uses the same.
inline constexpr std::string_view kSecretMask = "***";
// Secrets shorter than this are never masked: they would mask ordinary words.
inline constexpr size_t kMinSecretSize = 8;

// An empty matcher with kSecretMask and kMinSecretSize.
platform::text::KnownSecrets MakeKnownSecrets();

// The answer of one HTTP attempt: its head (a copy that the middleware may
// change) and its body, not yet read.
struct Answer {
  platform::http::ResponseHead head{};
  std::unique_ptr<platform::http::BodyStream> body{};
};

// Sends one attempt. An error means no answer came back.
using RoundTrip = std::function<platform::Result<Answer>(const platform::http::Request&)>;

// Wraps every attempt: calls `next` (or not) and returns its outcome, possibly
// changed.
using Middleware = std::function<platform::Result<Answer>(const platform::http::Request&, const RoundTrip& next)>;

struct ClientOptions {
  std::string base_url{kDefaultBaseURL};
  // Sent as "authorization: Bearer <key>" when set.
  std::optional<std::string> api_key{};
  // Sent as OpenAI-Organization and OpenAI-Project when set.
  std::optional<std::string> organization{};
  std::optional<std::string> project{};
  // Limit of each attempt, the streamed body included; zero or less: none.
  std::chrono::nanoseconds timeout{0};
  int max_retries = 3;
  Backoff backoff{};
  Middleware middleware{};
  // The transport; also downloads the media of a request.
  platform::http::Client http{};
  // More secrets to mask in the client's error texts (the program's others,
  // say); the key and the base URL's credentials are masked in any case.
  std::shared_ptr<const platform::text::KnownSecrets> secrets{};
};

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// The defaults: base URL from OPENAI_BASE_URL, key from OPENAI_API_KEY,
// organisation from OPENAI_ORG_ID and project from OPENAI_PROJECT_ID, each
// when set (even to ""); kDefaultBaseURL otherwise.
ClientOptions ClientOptionsFromEnvironment(const EnvLookup& env);

class Client {
 public:
  // A base URL whose path is non-empty and lacks a final "/" gets one, so
  // that request paths resolve below it. A base URL that does not parse makes
  // every Post fail with "invalid base url: <cause>".
  explicit Client(ClientOptions options);

  // POSTs the JSON `body` to `path` (relative, e.g. "chat/completions") below
  // the base URL with the client's headers and `extra` (which win), and
  // returns the accepted answer's body, owned by the caller. Errors: the
  // base URL's, the transport's (after the retries), an APIError, or the
  // context's own error once it has ended. `body` is taken by value: a
  // caller that is done with it moves it in, and no attempt copies it again
  // on this side of the transport.
  platform::Result<std::unique_ptr<platform::http::BodyStream>> Post(const platform::cancel::Context& ctx,
                                                                     std::string_view path, std::string body,
                                                                     const platform::http::Headers& extra) const;

  // The URL of `path` below the base URL, or the base URL's error.
  platform::Result<std::string> Endpoint(std::string_view path) const;

  // `text` with the user information of URLs and every secret the client
  // knows (see the file comment) masked.
  std::string Redact(std::string_view text) const;
  platform::Error Redact(const platform::Error& error) const;

  const platform::http::Client& http() const { return options_.http; }

  // The request text of recent conversations, shared by the client's calls
  // and its copies.
  HistoryItems& history() const { return *history_; }

 private:
  platform::Result<Answer> Attempt(const platform::cancel::Context& ctx, const platform::http::Request& request) const;
  platform::Error AnswerError(const platform::http::Request& request, Answer answer) const;

  ClientOptions options_;
  platform::http::Headers headers_;       // sent with every request
  platform::Result<std::string> base_;    // the completed base URL, or why it is unusable
  platform::text::KnownSecrets secrets_;  // options_.secrets' values, the key and the base URL's credentials
  std::shared_ptr<HistoryItems> history_ = std::make_shared<HistoryItems>();
};

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_CLIENT_H_
