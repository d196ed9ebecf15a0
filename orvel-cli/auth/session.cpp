// Signing out and revoking sessions at the platform.

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/diagnostic.h"
#include "orvel-cli/auth/envelope.h"
#include "orvel-cli/auth/manager.h"
#include "orvel-cli/text/trim.h"
#include "platform/json/json.h"

namespace orvel::auth {

// Posts the refresh token to the logout endpoint, with trailing slashes of `api_base` trimmed
// first so the path never doubles a slash. The access token goes in a bearer header only when one
// is held. A transport failure is returned as it is, and any 2xx status counts as success. Any
// other status becomes an error built from the method, URL, status and body.
platform::Status Manager::RevokeSession(const platform::cancel::Context& ctx, const Credentials& creds,
                                        std::string_view api_base) const {
  platform::http::Request req =
      MakeJSONPost(text::TrimTrailingSlashes(api_base) + "/orvel_cli/auth/logout",
                  platform::json::Write(nlohmann::json{{"refresh_token", creds.refresh_token}}));
  if (!creds.access_token.empty()) req.headers.Set("Authorization", "Bearer " + creds.access_token);
  auto response = http_.Do(ctx, req, kDefaultAnswerLimit);
  if (!response.ok()) return response.error();
  if (response->status >= 200 && response->status <= 299) return platform::OkStatus();
  return CodeToError(req.method, req.url, response->status, response->body);
}

platform::Status Manager::Logout(const platform::cancel::Context& ctx) {
  auto creds = Load();
  if (creds.ok()) {
    if (!creds->refresh_token.empty()) {
      // A failed revoke is only logged, so the local entry is still deleted below.
      if (auto revoked = RevokeSession(ctx, *creds, config_.api_base_url); !revoked.ok()) {
        LogDiagnostic("[auth] revoke session on logout failed: " + revoked.error().text());
      }
    }
  } else if (!IsCredentialsNotFound(creds.error())) {
    return creds.error();
  }
  return store_.Delete(CredsKey());
}

// Revokes each previous session in `old` that holds a refresh token. This command's own entry is
// skipped while it still holds exactly the `fresh` tokens. Failures are logged and the loop goes
// on.
void Manager::CleanupPreviousSessions(const platform::cancel::Context& ctx, const CredentialsMap& old,
                                      const Credentials& fresh, const SessionApiBase& api_base_for) const {
  const std::string own_key = CredsKey();
  for (const auto& [key, creds] : old) {
    if (creds.refresh_token.empty()) continue;
    if (key == own_key && creds.refresh_token == fresh.refresh_token && creds.access_token == fresh.access_token) {
      continue;
    }
    // A session's tokens are only ever shown to the platform that issued them.
    std::string api_base = key == own_key ? config_.api_base_url : (api_base_for ? api_base_for(key) : "");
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
