/*
 * Builds the authorised client and sends its requests. MakeAuthorizedClient fills in defaults, and
 * the constructor builds the transport and the TokenSource from the completed config. Send builds
 * each attempt with MakeAuthorizedRequest, which takes a token from EnsureValidToken, and runs it
 * through DoJSON. DoJSON does the exchange, masks every known token, dumps the answer, turns
 * non-2xx answers into coded errors and unwraps `data`. When the token is refused, Send renews the
 * session that was actually sent and tries once more.
 */
#include "orvel-cli/auth/authorized_client.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/debug_dump.h"
#include "orvel-cli/auth/envelope.h"
#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/auth/secret_mask.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/http/headers.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::cancel::Context;
using platform::http::Request;
using platform::text::TrimSpace;

// The string member `name` of the envelope's `data` in `body`, found as the
// answer's reader finds it; "" when there is none.
std::string DataString(std::string_view body, std::string_view name) {
  using platform::json::Match;
  // Looks up `data` in the trimmed body and then `name` inside it; a missing `data` or member
  // gives "".
  auto data = platform::json::MemberValue(TrimSpace(body), "data", Match::kRecord);
  if (!data) return "";
  auto raw = platform::json::MemberValue(*data, name, Match::kRecord);
  if (!raw) return "";
  auto value = platform::json::Parse(*raw);
  // A value that is not a JSON string, such as a number, also gives "".
  return value.ok() && value->is_string() ? value->get<std::string>() : "";
}

}  // namespace

Result<AuthorizedClient> MakeAuthorizedClient(Config config, std::string auth_path) {
  // A base URL of only spaces counts as missing.
  if (TrimSpace(config.api_base_url).empty()) {
    return errcode::Make(errcode::kInpMissing, "API base URL 未配置，请在配置中设置");
  }
  if (TrimSpace(config.client_id).empty()) return errcode::Make(errcode::kInpMissing, "client ID 未配置，请联系管理员");
  if (config.app_name.empty()) config.app_name = "orvel-cli";
  if (TrimSpace(config.frontend_base_url).empty()) config.frontend_base_url = config.api_base_url;
  // Zero or a negative limit takes kDefaultExchangeLimit.
  if (config.request_timeout <= std::chrono::nanoseconds::zero()) config.request_timeout = kDefaultExchangeLimit;
  // With no path given, CredentialsPath is used, so a missing home directory fails before any
  // client exists.
  if (auth_path.empty()) {
    auto path = CredentialsPath(config.app_name);
    if (!path.ok()) return path.error();
    auth_path = std::move(*path);
  }
  return AuthorizedClient(std::move(config), std::move(auth_path));
}

// http_ and tokens_ read config_ after it has been moved in, which works because config_ is
// declared first and so is built first.
AuthorizedClient::AuthorizedClient(Config config, std::string auth_path)
    : config_(std::move(config)),
      http_(platform::http::ClientOptions{.timeout = config_.request_timeout, .user_agent = config_.app_name}),
      tokens_(CredsKeyOf(config_), config_.api_base_url, FileStore(std::move(auth_path)), http_) {}

Result<std::string> AuthorizedClient::DoJSON(const Context& ctx, const Request& request, size_t limit,
                                             std::initializer_list<std::string_view> secret_members) const {
  // A platform that echoes the request, or repeats a token anywhere, must not
  // make us show any token we hold: the one sent and those of auth.json.
  std::vector<std::string> secrets = tokens_.Secrets();
  // The token actually sent is read back from the header, so an echo of it is masked too.
  secrets.emplace_back(BearerToken(request.headers.Get("Authorization")));
  auto response = Exchange(http_, ctx, request, limit, "request failed", "read response");
  if (!response.ok()) return MaskSecretList(response.error(), secrets);
  for (std::string_view name : secret_members) {
    std::string secret = DataString(response->body, name);
    // Each secret member is added to the process's mask before the debug dump below writes the
    // body.
    ProcessOutputSecrets().Add(secret);
    secrets.push_back(std::move(secret));
  }
  WriteDebugResponse(request.method, request.url, response->body, secrets);
  // Non-2xx answers become coded errors from the status and body; the header lists HTTP 401 as
  // [AUTH_TOKEN_EXPIRED], which Send retries.
  if (response->status < 200 || response->status > 299) {
    return MaskSecretList(CodeToError(request.method, request.url, response->status, response->body), secrets);
  }
  auto data = TakeData(std::move(response->body));
  if (!data.ok()) return MaskSecretList(data.error(), secrets);
  return data;
}

Result<Request> AuthorizedClient::MakeAuthorizedRequest(const Context& ctx, std::string method, std::string url,
                                                        const std::string* body, Credentials* sent) {
  auto creds = tokens_.EnsureValidToken(ctx);
  if (!creds.ok()) return creds.error();
  *sent = *creds;
  Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.headers.Set("Accept", "application/json");
  if (body != nullptr) {
    req.body = *body;
    req.headers.Set("Content-Type", "application/json");
  }
  // Configured headers come after Accept and Content-Type, so one with the same canonical name
  // replaces them; blank values are skipped, and Authorization is set after them so config cannot
  // override it.
  for (const auto& [name, value] : config_.headers) {
    if (!TrimSpace(value).empty()) req.headers.Set(platform::http::CanonicalHeaderKey(name), value);
  }
  if (!creds->access_token.empty()) req.headers.Set("Authorization", "Bearer " + creds->access_token);
  return req;
}

Result<std::string> AuthorizedClient::Send(const Context& ctx, std::string_view method, std::string_view path,
                                           const std::string* body, size_t limit, const RequestEdit& edit) {
  // 0 becomes 1 MiB.
  if (limit < 1) limit = kDefaultAnswerLimit;
  const std::string url = ApiURL(path);
  // The token is taken anew for each attempt, so a retry carries the renewal.
  Credentials sent;
  // Both attempts reuse the same url, body and edit; only the token and `sent` change.
  auto attempt = [&]() -> Result<std::string> {
    auto req = MakeAuthorizedRequest(ctx, std::string(method), url, body, &sent);
    if (!req.ok()) return req.error();
    if (edit) edit(*req);
    return DoJSON(ctx, *req, limit);
  };
  auto first = attempt();
  // Success and every error other than a refused token are returned as they are.
  if (first.ok() || !errcode::HasCode(first.error(), errcode::kAuthTokenExpired)) return first;
  // The refused session is renewed, not whatever auth.json holds now: when
  // another command renewed it meanwhile, its token is taken as it is, and
  // renewing that one again would revoke it under the other command.
  if (auto renewed = tokens_.RefreshStoredCredentials(ctx, sent); !renewed.ok()) return renewed.error();
  // The second answer is final, whatever it is.
  return attempt();
}

Result<std::string> AuthorizedClient::PostData(const Context& ctx, std::string_view path,
                                               const nlohmann::ordered_json* payload, size_t limit) {
  // A null payload still sends a body pointer, so the empty POST also carries Content-Type
  // "application/json".
  const std::string body = payload == nullptr ? "" : platform::json::Write(*payload);
  return Send(ctx, "POST", path, &body, limit);
}

Result<std::string> AuthorizedClient::AuthorizedGet(const Context& ctx, std::string_view path,
                                                    const RequestEdit& edit) {
  return Send(ctx, "GET", path, nullptr, kDefaultAnswerLimit, edit);
}

}  // namespace orvel::auth
