// -----------------------------------------------------------------------------
// File: authorized_client.h
// -----------------------------------------------------------------------------
//
// The authorised client of the data platform, built for one cloud and
// environment. Every request takes a usable token from its TokenSource
// (renewed when due), carries the bearer token and the configured headers,
// has its answer read through the platform's JSON envelope, and is retried
// once after a forced renewal when the platform refuses the token. Answers
// are dumped under --debug.
//
// Send is the one way a request with a token goes out, so that every caller
// gets the same renewal rule; PostData and AuthorizedGet are its common
// forms. DoJSON sends requests that carry no token (sign-in).
//
// Example (a data command):
//
//   auto client = MakeAuthorizedClient(config);       // config: cli_context::AuthConfigForEnv
//   if (!client.ok()) return client.error();          // [INP_MISSING] without API base or client id
//   nlohmann::ordered_json payload = {{"page", 1}};
//   auto data = client->PostData(ctx, "/orvel_cli/dashboard/list", &payload, 32 << 20);
//   if (!data.ok()) return data.error();              // coded errors of errcode.h
//   // *data is the raw JSON text of the envelope's `data` ("null" when absent)
//
// Errors are the coded errors of orvel::errcode, the file errors of
// FileStore and ErrCredentialsNotFound() (see credentials.h).
//
// Threads: one task at a time, except that DoJSON (which touches neither
// auth.json nor any member that changes unguarded; it reads the tokens held,
// under their lock) may run on other threads meanwhile, as the device poll of
// sign-in does.

#ifndef ORVEL_CLI_AUTH_AUTHORIZED_CLIENT_H_
#define ORVEL_CLI_AUTH_AUTHORIZED_CLIENT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "orvel-cli/auth/auth_config.h"
#include "orvel-cli/auth/exchange.h"
#include "orvel-cli/auth/token_source.h"
#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::auth {

class AuthorizedClient;

// Checks and completes `config` and makes a client; nothing is read or sent.
// Defaults: app name "orvel-cli", frontend base = API base, time limit 60 s.
// Tokens are kept in `auth_path`, by default CredentialsPath(app name).
// Errors: [INP_MISSING] "API base URL 未配置，请在配置中设置", [INP_MISSING]
// "client ID 未配置，请联系管理员", CredentialsPath's error.
platform::Result<AuthorizedClient> MakeAuthorizedClient(Config config, std::string auth_path = "");

// Changes one call's request after its standard headers are set and before
// it is sent (a header that scopes that call); applied to every attempt.
using RequestEdit = std::function<void(platform::http::Request& request)>;

class AuthorizedClient {
 public:
  const Config& config() const { return config_; }
  std::string CredsKey() const { return CredsKeyOf(config_); }
  // The API base without trailing "/" followed by `path`.
  std::string ApiURL(std::string_view path) const { return ApiUrlOf(config_, path); }
  TokenSource& tokens() { return tokens_; }
  const TokenSource& tokens() const { return tokens_; }
  // The transport, shared by copies; for requests that carry no token.
  const platform::http::Client& http() const { return http_; }

  // Sends `method` to `path` with `body` (nullptr: none) and a usable token
  // (EnsureValidToken's errors; nothing is sent then), `edit` applied last,
  // and returns the raw `data` of the answer; at most `limit` bytes are read
  // (< 1: 1 MiB), a longer answer failing as too large. When the platform
  // refuses the token ([AUTH_TOKEN_EXPIRED]: HTTP 401 or a refusing envelope
  // code), the refused session is renewed once (TokenSource::
  // RefreshStoredCredentials: a session another command renewed meanwhile is
  // taken as it is) and the request sent once more with the new token; that
  // answer is final, so a platform that keeps refusing costs one renewal,
  // never a loop. A renewal that fails is returned as it is
  // ([AUTH_REFRESH_FAILED] ...).
  platform::Result<std::string> Send(const platform::cancel::Context& ctx, std::string_view method,
                                     std::string_view path, const std::string* body, size_t limit,
                                     const RequestEdit& edit = {});
  // Send of a POST of `payload` as JSON (nullptr: an empty body).
  platform::Result<std::string> PostData(const platform::cancel::Context& ctx, std::string_view path,
                                         const nlohmann::ordered_json* payload, size_t limit);
  // Send of a GET, reading at most 1 MiB.
  platform::Result<std::string> AuthorizedGet(const platform::cancel::Context& ctx, std::string_view path,
                                              const RequestEdit& edit = {});
  // Sends a prepared request, without retry, and returns the raw `data` of
  // the envelope (at most `limit` bytes read). Errors: [NET_TIMEOUT] "request
  // failed", "read response: <cause>" (the body broke off), HTTP and envelope
  // errors. Every token held (TokenSource::Secrets) and the one sent are
  // masked in errors and in the --debug dump. The string values of the
  // members `secret_members` of the answer's `data` (a sign-in's code) are
  // secrets: each is added to the process's mask (output_secrets.h) as soon
  // as the answer is read, before it is dumped.
  platform::Result<std::string> DoJSON(const platform::cancel::Context& ctx, const platform::http::Request& request,
                                       size_t limit = kDefaultAnswerLimit,
                                       std::initializer_list<std::string_view> secret_members = {}) const;

 private:
  friend platform::Result<AuthorizedClient> MakeAuthorizedClient(Config config, std::string auth_path);
  AuthorizedClient(Config config, std::string auth_path);

  // A request with a usable token (EnsureValidToken's errors; nothing is
  // sent): Accept and, with a body, Content-Type "application/json", then the
  // configured headers whose value is not blank, then the bearer token. The
  // session the token came from is put in `sent`.
  platform::Result<platform::http::Request> MakeAuthorizedRequest(const platform::cancel::Context& ctx,
                                                                  std::string method, std::string url,
                                                                  const std::string* body, Credentials* sent);

  Config config_;
  platform::http::Client http_;
  TokenSource tokens_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_AUTHORIZED_CLIENT_H_
