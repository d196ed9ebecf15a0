// -----------------------------------------------------------------------------
// File: account_api.h
// -----------------------------------------------------------------------------
//
// The account side of the data platform: the merchants, platforms and
// projects a user may work on, the context sync that reads them all, signing
// out, and revoking sessions. It sends through an AuthorizedClient that the
// caller owns.
//
// Example:
//
//   AccountApi account(client);
//   auto synced = account.SyncContext(ctx);        // merchants and their projects
//   if (!synced.ok()) return synced.error();
//   PLATFORM_RETURN_IF_ERROR(account.Logout(ctx)); // ErrCredentialsNotFound() without auth.json
//
// Threads: as the client it uses (one task at a time).

#ifndef ORVEL_CLI_AUTH_ACCOUNT_API_H_
#define ORVEL_CLI_AUTH_ACCOUNT_API_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/auth/credentials.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::auth {

struct MerchantInfo {
  std::string id{};
  std::string name{};
};

struct PlatformInfo {
  std::string id{};
  std::string name{};
  std::string merchant_id{};
};

using ProjectInfo = PlatformInfo;

struct SyncedContext {
  std::vector<MerchantInfo> merchants;                       // in the platform's order
  std::map<std::string, std::vector<ProjectInfo>> projects;  // by merchant id
};

// The API base URL of another stored session, given its credentials key; ""
// when unknown. Used so that every session's tokens go only to its own host.
using SessionApiBase = std::function<std::string(const std::string& creds_key)>;

class AccountApi {
 public:
  // `client` must outlive this object.
  explicit AccountApi(AuthorizedClient& client) : client_(client) {}

  platform::Result<std::vector<MerchantInfo>> ListMerchants(const platform::cancel::Context& ctx);
  // Empty merchant ids of the items are filled with `merchant_id`; the
  // request's Merchant-Id is `merchant_id` (projects: without Game-Id).
  platform::Result<std::vector<PlatformInfo>> ListPlatforms(const platform::cancel::Context& ctx,
                                                            const std::string& merchant_id);
  platform::Result<std::vector<ProjectInfo>> ListProjects(const platform::cancel::Context& ctx,
                                                          const std::string& merchant_id);
  // The merchants and, for each, its projects; the first error ends it.
  platform::Result<SyncedContext> SyncContext(const platform::cancel::Context& ctx);

  // Revokes the stored session at the platform (a failure is only logged)
  // and removes its entry. ErrCredentialsNotFound() when auth.json does not
  // exist.
  platform::Status Logout(const platform::cancel::Context& ctx);
  // Ends `creds`' session at the platform whose API base is `api_base`.
  platform::Status RevokeSession(const platform::cancel::Context& ctx, const Credentials& creds,
                                 std::string_view api_base) const;
  // Revokes every session of `old` (the map read before a sign-in) that has
  // a refresh token, except the new one itself; each goes to the API base of
  // its own key (the client's for its own key, `api_base_for` for others;
  // a session whose host is unknown is not sent anywhere). Failures are
  // logged and skipped.
  void CleanupPreviousSessions(const platform::cancel::Context& ctx, const CredentialsMap& old,
                               const Credentials& fresh, const SessionApiBase& api_base_for) const;

 private:
  template <typename T>
  platform::Result<std::vector<T>> ListScoped(const platform::cancel::Context& ctx, std::string_view path,
                                              const std::string& merchant_id, bool drop_game_id);

  AuthorizedClient& client_;
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_ACCOUNT_API_H_
