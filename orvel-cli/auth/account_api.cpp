/*
 * Reads the account lists of the data platform through an AuthorizedClient and ends sessions at
 * the platform. DecodeList turns the JSON text of an answer's `data` into records. ListScoped adds
 * the merchant scope to the query and headers and fills in missing merchant ids. SyncContext calls
 * ListMerchants and then ListProjects once per merchant, stopping at the first error. Logout and
 * CleanupPreviousSessions both go through RevokeSession, which posts the refresh token to the
 * logout path of a given API base and masks the session's tokens in any error it returns.
 */
#include "orvel-cli/auth/account_api.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/diagnostic.h"
#include "orvel-cli/auth/envelope.h"
#include "orvel-cli/auth/exchange.h"
#include "orvel-cli/auth/secret_mask.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using platform::Result;
using platform::cancel::Context;

// Decodes a list of {id, name, merchant_id} records; ids must be texts.
template <typename T>
Result<std::vector<T>> DecodeList(const std::string& raw) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  std::vector<T> out;
  // A JSON null, as an answer without `data` gives, yields an empty list rather than an error.
  if (doc->is_null()) return out;
  if (!doc->is_array()) {
    // Any other non-array, such as an object, fails with its JSON type named against "list".
    return platform::json::CannotUnmarshal(platform::json::TypeName(*doc), "list");
  }
  for (const auto& item : *doc) {
    auto r = platform::json::ObjectReader::Make(item, "list item");
    if (!r.ok()) return r.error();
    T record;
    // A field of the wrong type ends the whole decode; the test shows a numeric id failing, while
    // items missing a name or merchant_id still decode.
    PLATFORM_RETURN_IF_ERROR(r->Get("id", &record.id));
    PLATFORM_RETURN_IF_ERROR(r->Get("name", &record.name));
    // Only PlatformInfo (ProjectInfo is the same type) has merchant_id; if constexpr keeps
    // MerchantInfo from needing that member.
    if constexpr (std::is_same_v<T, PlatformInfo>) PLATFORM_RETURN_IF_ERROR(r->Get("merchant_id", &record.merchant_id));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

Result<std::vector<MerchantInfo>> AccountApi::ListMerchants(const Context& ctx) {
  auto raw = client_.AuthorizedGet(ctx, "/orvel_cli/list_merchant");
  if (!raw.ok()) return raw.error();
  return DecodeList<MerchantInfo>(*raw);
}

template <typename T>
Result<std::vector<T>> AccountApi::ListScoped(const Context& ctx, std::string_view path, const std::string& merchant_id,
                                              bool drop_game_id) {
  std::string full(path);
  // An empty merchant id adds neither query nor header; "a b" is sent as "merchant_id=a+b" in the
  // query but raw in the header.
  if (!merchant_id.empty()) full += "?merchant_id=" + platform::http::QueryEscape(merchant_id);
  // The edit runs after the configured headers are set, so it overrides a configured merchant-id
  // and removes a configured game-id, and it is applied again on a retry.
  auto raw = client_.AuthorizedGet(ctx, full, [&](platform::http::Request& req) {
    if (!merchant_id.empty()) req.headers.Set("Merchant-Id", merchant_id);
    if (drop_game_id) req.headers.Del("Game-Id");
  });
  if (!raw.ok()) return raw.error();
  auto items = DecodeList<T>(*raw);
  if (!items.ok()) return items.error();
  for (T& item : *items) {
    // An item that names its own merchant keeps it: asked for "a b", an item carrying "9" stays
    // "9".
    if (item.merchant_id.empty()) item.merchant_id = merchant_id;
  }
  return items;
}

Result<std::vector<PlatformInfo>> AccountApi::ListPlatforms(const Context& ctx, const std::string& merchant_id) {
  return ListScoped<PlatformInfo>(ctx, "/orvel_cli/list_platform", merchant_id, false);
}

Result<std::vector<ProjectInfo>> AccountApi::ListProjects(const Context& ctx, const std::string& merchant_id) {
  return ListScoped<ProjectInfo>(ctx, "/orvel_cli/list_project", merchant_id, true);
}

Result<SyncedContext> AccountApi::SyncContext(const Context& ctx) {
  auto merchants = ListMerchants(ctx);
  if (!merchants.ok()) return merchants.error();
  SyncedContext out;
  for (const MerchantInfo& m : *merchants) {
    // One request per merchant, so N merchants cost 1 + N requests.
    auto projects = ListProjects(ctx, m.id);
    if (!projects.ok()) return projects.error();
    // A merchant id that repeats replaces the earlier project list.
    out.projects[m.id] = std::move(*projects);
  }
  // Moved only after the loop, because `m` refers into this vector while the loop runs.
  out.merchants = std::move(*merchants);
  return out;
}

platform::Status AccountApi::RevokeSession(const Context& ctx, const Credentials& creds,
                                           std::string_view api_base) const {
  platform::http::Request req =
      MakeJSONPost(platform::text::TrimTrailingSlashes(api_base) + "/orvel_cli/auth/logout",
                   platform::json::Write(nlohmann::json{{"refresh_token", creds.refresh_token}}));
  // Without an access token, only the refresh token in the body identifies the session.
  if (!creds.access_token.empty()) req.headers.Set("Authorization", "Bearer " + creds.access_token);
  // Goes through the bare transport rather than Send, so there is no renewal or retry, and the
  // request goes to `api_base`, not to the client's own base.
  auto response = client_.http().Do(ctx, req, kDefaultAnswerLimit);
  const auto tokens = SessionTokens(creds);
  const std::vector<std::string> secrets(tokens.begin(), tokens.end());
  if (!response.ok()) return MaskSecretList(response.error(), secrets);
  // Any 2xx status counts as revoked; the body is not read.
  if (response->status >= 200 && response->status <= 299) return platform::OkStatus();
  // The failure is shown in a diagnostic line: a body echoing the request
  // must not show the session's tokens there.
  return MaskSecretList(CodeToError(req.method, req.url, response->status, response->body), secrets);
}

platform::Status AccountApi::Logout(const Context& ctx) {
  auto creds = client_.tokens().Load();
  if (creds.ok()) {
    if (!creds->refresh_token.empty()) {
      // A failed revocation is only logged, so the local entry is still removed below.
      if (auto revoked = RevokeSession(ctx, *creds, client_.config().api_base_url); !revoked.ok()) {
        LogDiagnostic("[auth] revoke session on logout failed: " + revoked.error().text());
      }
    }
  } else if (!IsCredentialsNotFound(creds.error())) {
    // Only a load error other than "not found" stops the removal; with nothing stored, the call
    // moves straight on to Delete.
    return creds.error();
  }
  // Removes only this client's key; entries under other keys stay in auth.json, as the test
  // checks.
  return client_.tokens().store().Delete(client_.CredsKey());
}

void AccountApi::CleanupPreviousSessions(const Context& ctx, const CredentialsMap& old, const Credentials& fresh,
                                         const SessionApiBase& api_base_for) const {
  const std::string own_key = client_.CredsKey();
  for (const auto& [key, creds] : old) {
    if (creds.refresh_token.empty()) continue;
    // The new session is skipped only when it sits under the same key with both tokens equal; the
    // same key with different tokens is revoked.
    if (key == own_key && creds.refresh_token == fresh.refresh_token && creds.access_token == fresh.access_token) {
      continue;
    }
    // A session's tokens are only ever shown to the platform that issued them.
    std::string api_base = key == own_key ? client_.config().api_base_url : (api_base_for ? api_base_for(key) : "");
    // A session with no known host is skipped, so its tokens never go to another platform.
    if (api_base.empty()) {
      LogDiagnostic("[auth] revoke previous session after login failed for " + key +
                    ": no API address is known for it");
      continue;
    }
    if (auto revoked = RevokeSession(ctx, creds, api_base); !revoked.ok()) {
      LogDiagnostic("[auth] revoke previous session after login failed for " + key + ": " + revoked.error().text());
    }
  }
}

}  // namespace orvel::auth
