/*
 * Builds and sends the CLI's authorised requests to the platform for one credentials entry of
 * auth.json. MakeManager completes the Config and fixes the file path. Each PostData or
 * AuthorizedGet call goes through MakeAuthorizedRequest, which calls EnsureValidToken to reload
 * the entry and renew it when needed. The request then goes through Send and the status and
 * envelope checks, and is retried once after a forced renewal from disk when the error carries
 * AUTH_TOKEN_EXPIRED. Renewals are saved under the store's lock, so that commands running side by
 * side reuse each other's fresh tokens. The list calls build on the same authorised GET path.
 */
#include "orvel-cli/auth/manager.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/debug_dump.h"
#include "orvel-cli/auth/envelope.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/text/trim.h"
#include "platform/fs/path.h"
#include "platform/http/headers.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::Status;
using platform::cancel::Context;
using platform::http::Request;
using platform::text::TrimSpace;

// Used by MakeManager when Config::request_timeout is zero or negative.
constexpr auto kDefaultRequestTimeout = std::chrono::seconds(60);
// A token with less validity than this is renewed before it is used.
constexpr auto kRenewBefore = std::chrono::seconds(3600);

using text::TrimTrailingSlashes;

// Decodes a list of {id, name, merchant_id} records; ids must be texts.
template <typename T>
Result<std::vector<T>> DecodeList(const std::string& raw) {
  // A JSON null decodes to an empty list rather than an error, while any other non-array top level
  // fails with a "cannot unmarshal" error.
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  std::vector<T> out;
  if (doc->is_null()) return out;
  if (!doc->is_array()) {
    return platform::Error("json: cannot unmarshal " + platform::json::TypeName(*doc) + " into list");
  }
  // The first item that is not an object or lacks a decodable field ends the whole decode, so no
  // partial list is returned.
  for (const auto& item : *doc) {
    auto r = platform::json::ObjectReader::Make(item, "list item");
    if (!r.ok()) return r.error();
    T record;
    PLATFORM_RETURN_IF_ERROR(r->Get("id", &record.id));
    PLATFORM_RETURN_IF_ERROR(r->Get("name", &record.name));
    // ProjectInfo is an alias of PlatformInfo, so project lists read merchant_id here as well;
    // MerchantInfo has no such field.
    if constexpr (std::is_same_v<T, PlatformInfo>) PLATFORM_RETURN_IF_ERROR(r->Get("merchant_id", &record.merchant_id));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

// Carries no Authorization or configured headers, so token, renewal and revocation calls do not
// depend on stored credentials.
Request MakeJSONPost(std::string url, std::string body) {
  Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = std::move(body);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Accept", "application/json");
  return req;
}

Result<std::string> CredentialsPath(std::string_view app_name) {
  std::string home = platform::fs::HomeDir();
  if (home.empty()) {
    return platform::Wrap("resolve user home directory", platform::Error("$HOME is not defined"));
  }
  // The folder name gets a leading dot: app "orvel-cli" gives <home>/.orvel-cli/auth.json.
  return platform::fs::Join({home, "." + std::string(app_name), "auth.json"});
}

Result<Manager> MakeManager(Config config) {
  // Whitespace-only values count as missing for the two required fields, but app_name is checked
  // untrimmed.
  if (TrimSpace(config.api_base_url).empty()) {
    return errcode::Make(errcode::kInpMissing, "API base URL 未配置，请在配置中设置");
  }
  if (TrimSpace(config.client_id).empty()) return errcode::Make(errcode::kInpMissing, "client ID 未配置，请联系管理员");
  if (config.app_name.empty()) config.app_name = "orvel-cli";
  // With no frontend URL, the API base serves for both.
  if (TrimSpace(config.frontend_base_url).empty()) config.frontend_base_url = config.api_base_url;
  if (config.request_timeout <= std::chrono::nanoseconds::zero()) config.request_timeout = kDefaultRequestTimeout;
  auto path = CredentialsPath(config.app_name);
  if (!path.ok()) return path.error();
  return Manager(std::move(config), std::move(*path));
}

// http_ reads config_ in its initialiser, which works only because config_ is declared before
// http_ in the class; reordering the members would read a moved-from Config.
Manager::Manager(Config config, std::string auth_path)
    : config_(std::move(config)),
      store_(std::move(auth_path)),
      http_(platform::http::ClientOptions{.timeout = config_.request_timeout, .user_agent = config_.app_name}),
      clock_([] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }) {}

// Example: creds_key empty, cloud "aws", env "prod" gives "aws:prod"; with cloud empty it gives
// just "prod", and with both empty it gives "".
std::string Manager::CredsKey() const {
  if (!config_.creds_key.empty()) return config_.creds_key;
  if (!config_.cloud_name.empty() && !config_.env_name.empty()) return config_.cloud_name + ":" + config_.env_name;
  return config_.env_name;
}

std::string Manager::ApiURL(std::string_view path) const {
  return TrimTrailingSlashes(config_.api_base_url) + std::string(path);
}

Result<Credentials> Manager::Load() const { return store_.Load(CredsKey()); }

Result<CredentialsMap> Manager::LoadAllExistingCredentials() const {
  auto all = store_.ReadAll();
  // Only a not-found error becomes an empty map; any other read error is passed on.
  if (!all.ok() && IsCredentialsNotFound(all.error())) return CredentialsMap{};
  return all;
}

// ---- tokens -------------------------------------------------------------------

Result<Credentials> Manager::EnsureValidToken(const Context& ctx) {
  auto creds = Load();
  if (!creds.ok()) return creds.error();
  if (creds->access_token.empty()) return ErrCredentialsNotFound();
  // The clock is read once, so both expiry checks compare against the same instant.
  const auto now = Now();
  const bool expired = creds->access_token_expiry.Before(now) || creds->access_token_expiry.when() == now;
  // Kept as is when still valid and either at least kRenewBefore is left or no refresh token
  // exists. Example: 3600 s left is kept, while 3599 s with a refresh token is renewed. An expired
  // entry always goes on to renewal, which fails without a refresh token.
  if (!expired && (creds->access_token_expiry.when() - now >= kRenewBefore || creds->refresh_token.empty())) {
    return creds;
  }
  return RefreshStoredCredentials(ctx, *creds);
}

Result<Credentials> Manager::RefreshStoredCredentials(const Context& ctx, const Credentials& stored) {
  if (stored.refresh_token.empty()) {
    return errcode::Make(errcode::kAuthTokenExpired, "token 已过期，请执行 auth login 重新登录");
  }
  // The lock is held until the end of this function, covering the reload, the network renewal and
  // the save.
  auto lock = store_.Lock();
  if (!lock.ok()) return platform::Wrap("保存续期凭证失败", lock.error());
  // Another command may have renewed this session while we waited for the
  // lock; renewing again with the old refresh token could fail or waste it.
  if (auto latest = Load(); latest.ok() && latest->refresh_token != stored.refresh_token &&
                            !latest->access_token.empty() && !latest->access_token_expiry.Before(Now() + kRenewBefore)) {
    return latest;
  }
  auto fresh = RefreshAccessToken(ctx, stored.refresh_token);
  if (!fresh.ok()) {
    // The cause is folded into the message text only, so a code inside it (for example
    // AUTH_LOGIN_FAILED) is no longer found by errcode::HasCode; only kAuthRefreshFailed is
    // attached.
    return platform::Error("[" + std::string(errcode::kAuthRefreshFailed) + "] token 续期失败: " + fresh.error().text(),
                           errcode::kAuthRefreshFailed);
  }
  // SaveLocked reuses the lock already held; a failed save returns an error even though the
  // platform has already issued the new tokens.
  if (auto saved = store_.SaveLocked(*lock, CredsKey(), *fresh); !saved.ok()) {
    return platform::Wrap("保存续期凭证失败", saved.error());
  }
  return fresh;
}

// Renews whatever is stored now, regardless of remaining validity; used as the forced renewal
// after the platform refuses a token.
Result<Credentials> Manager::RefreshStoredCredentialsFromDisk(const Context& ctx) {
  auto creds = Load();
  if (!creds.ok()) return creds.error();
  return RefreshStoredCredentials(ctx, *creds);
}

Result<Credentials> Manager::RefreshAccessToken(const Context& ctx, const std::string& refresh_token) const {
  nlohmann::json body = {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
  return DoTokenRequest(ctx, MakeJSONPost(ApiURL("/orvel_cli/auth/refresh"), platform::json::Write(body)));
}

// ---- exchanges -------------------------------------------------------------------

Result<platform::http::Response> Manager::Send(const Context& ctx, const Request& request, size_t limit,
                                               std::string_view failure) const {
  auto response = http_.Do(ctx, request, limit);
  // Every transport failure, whatever its cause, is reported with kNetTimeout, the caller's
  // `failure` text and the original error.
  if (!response.ok()) return errcode::Make(errcode::kNetTimeout, failure, response.error());
  return response;
}

Result<Credentials> Manager::DoTokenRequest(const Context& ctx, const Request& request) const {
  auto response = Send(ctx, request, kDefaultAnswerLimit, "token request failed");
  if (!response.ok()) return response.error();
  // The token answer is masked before the debug dump, unlike DoJSON and PostDataOnce, which dump
  // bodies unchanged.
  WriteDebugResponse(request.method, request.url, MaskTokenAnswer(response->body));
  if (response->status < 200 || response->status > 299) {
    return CodeToError(request.method, request.url, response->status, response->body);
  }
  // The current clock reading is passed as a local timestamp for ParseTokenAnswer to decode the
  // answer against.
  return ParseTokenAnswer(response->body, Timestamp::Local(Now()));
}

Result<std::string> Manager::DoJSON(const Context& ctx, const Request& request) const {
  // Always reads at most kDefaultAnswerLimit bytes; PostDataOnce is the path that honours a
  // caller's limit.
  auto response = Send(ctx, request, kDefaultAnswerLimit, "request failed");
  if (!response.ok()) return response.error();
  WriteDebugResponse(request.method, request.url, response->body);
  if (response->status < 200 || response->status > 299) {
    return CodeToError(request.method, request.url, response->status, response->body);
  }
  // A 2xx answer can still fail here when its envelope carries an error code.
  return UnwrapData(response->body);
}

Result<Request> Manager::MakeAuthorizedRequest(const Context& ctx, std::string method, std::string url,
                                              const std::string* body) {
  auto creds = EnsureValidToken(ctx);
  if (!creds.ok()) return creds.error();
  Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.headers.Set("Accept", "application/json");
  if (body != nullptr) {
    req.body = *body;
    req.headers.Set("Content-Type", "application/json");
  }
  // Configured headers are applied after Accept and Content-Type, so they can replace those two.
  // Names are canonicalised, and blank or whitespace-only values are skipped.
  for (const auto& [name, value] : config_.headers) {
    if (!TrimSpace(value).empty()) req.headers.Set(platform::http::CanonicalHeaderKey(name), value);
  }
  // Set last, so a configured Authorization header never survives.
  if (!creds->access_token.empty()) req.headers.Set("Authorization", "Bearer " + creds->access_token);
  return req;
}

Result<std::string> Manager::PostDataOnce(const Context& ctx, const std::string& url, const std::string& body,
                                          size_t limit) {
  // Each attempt builds its request afresh, so a retry picks up the token saved by the forced
  // renewal.
  auto req = MakeAuthorizedRequest(ctx, "POST", url, &body);
  if (!req.ok()) return req.error();
  auto response = Send(ctx, *req, limit, "request failed");
  if (!response.ok()) return response.error();
  WriteDebugResponse(req->method, req->url, response->body);
  if (response->status < 200 || response->status > 299) {
    return CodeToError(req->method, req->url, response->status, response->body);
  }
  return UnwrapData(response->body);
}

Result<std::string> Manager::PostData(const Context& ctx, std::string_view path, const nlohmann::ordered_json* payload,
                                      size_t limit) {
  const std::string body = payload == nullptr ? "" : platform::json::Write(*payload);
  // 0 means the default 1 MiB.
  if (limit < 1) limit = kDefaultAnswerLimit;
  const std::string url = ApiURL(path);
  auto first = PostDataOnce(ctx, url, body, limit);
  // Only a kAuthTokenExpired error triggers the single retry; success and every other error are
  // returned as they are.
  if (first.ok() || !errcode::HasCode(first.error(), errcode::kAuthTokenExpired)) return first;
  // If the forced renewal fails, its error replaces the original refusal.
  if (auto renewed = RefreshStoredCredentialsFromDisk(ctx); !renewed.ok()) return renewed.error();
  return PostDataOnce(ctx, url, body, limit);
}

Result<std::string> Manager::AuthorizedGet(const Context& ctx, std::string_view path) {
  auto req = MakeAuthorizedRequest(ctx, "GET", ApiURL(path), nullptr);
  if (!req.ok()) return req.error();
  auto first = DoJSON(ctx, *req);
  if (first.ok() || !errcode::HasCode(first.error(), errcode::kAuthTokenExpired)) return first;
  if (auto renewed = RefreshStoredCredentialsFromDisk(ctx); !renewed.ok()) return renewed.error();
  // The request is rebuilt rather than resent so that it carries the renewed bearer token.
  auto again = MakeAuthorizedRequest(ctx, "GET", ApiURL(path), nullptr);
  if (!again.ok()) return again.error();
  return DoJSON(ctx, *again);
}

// ---- lists -------------------------------------------------------------------

Result<std::vector<MerchantInfo>> Manager::ListMerchants(const Context& ctx) {
  auto raw = AuthorizedGet(ctx, "/orvel_cli/list_merchant");
  if (!raw.ok()) return raw.error();
  return DecodeList<MerchantInfo>(*raw);
}

template <typename T>
Result<std::vector<T>> Manager::ListScoped(const Context& ctx, std::string_view path, const std::string& merchant_id,
                                           bool drop_game_id) {
  std::string full(path);
  // The id is query-escaped in the URL and sent raw in the Merchant-Id header, which is set after
  // the configured headers and so overrides a configured Merchant-Id.
  if (!merchant_id.empty()) full += "?merchant_id=" + platform::http::QueryEscape(merchant_id);
  auto req = MakeAuthorizedRequest(ctx, "GET", ApiURL(full), nullptr);
  if (!req.ok()) return req.error();
  if (!merchant_id.empty()) req->headers.Set("Merchant-Id", merchant_id);
  // Removes a configured Game-Id for calls that must not be scoped to one game.
  if (drop_game_id) req->headers.Del("Game-Id");
  auto raw = DoJSON(ctx, *req);
  if (!raw.ok()) return raw.error();
  auto items = DecodeList<T>(*raw);
  if (!items.ok()) return items.error();
  // Items whose answer lacked a merchant_id inherit the requested one; an empty request id leaves
  // them empty.
  for (T& item : *items) {
    if (item.merchant_id.empty()) item.merchant_id = merchant_id;
  }
  return items;
}

Result<std::vector<PlatformInfo>> Manager::ListPlatforms(const Context& ctx, const std::string& merchant_id) {
  return ListScoped<PlatformInfo>(ctx, "/orvel_cli/list_platform", merchant_id, false);
}

Result<std::vector<ProjectInfo>> Manager::ListProjects(const Context& ctx, const std::string& merchant_id) {
  return ListScoped<ProjectInfo>(ctx, "/orvel_cli/list_project", merchant_id, true);
}

Result<SyncedContext> Manager::SyncContext(const Context& ctx) {
  // Calls run in sequence: one merchant list, then one project list per merchant. Each call runs
  // its own EnsureValidToken, and the first failure discards everything gathered so far.
  auto merchants = ListMerchants(ctx);
  if (!merchants.ok()) return merchants.error();
  SyncedContext out;
  for (const MerchantInfo& m : *merchants) {
    auto projects = ListProjects(ctx, m.id);
    if (!projects.ok()) return projects.error();
    // A merchant id that appears twice keeps only the projects of its last fetch.
    out.projects[m.id] = std::move(*projects);
  }
  out.merchants = std::move(*merchants);
  return out;
}

}  // namespace orvel::auth
