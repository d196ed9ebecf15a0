// -----------------------------------------------------------------------------
// File: sync.h
// -----------------------------------------------------------------------------
//
// Keeping the merchant and project selection of config.json in line with
// the platform: merging its merchant and project lists, taking over the
// merchant and project of a sign-in answer, and showing the selection.
//
// Example:
//
//   auto rt = LoadAuthRuntime(io);               // needs stored credentials
//   auto synced = orvel::auth::AccountApi(rt->client).SyncContext(ctx);
//   ... under the config lock:
//   PLATFORM_RETURN_IF_ERROR(ApplySyncAuthContext(store, rt->cloud, rt->env_name, env, *synced));
//   PrintCurrentBusinessContext(out, &env);
//
// Functions change the records they are given; nothing is saved here.

#ifndef ORVEL_CLI_COMMANDS_AUTH_SYNC_H_
#define ORVEL_CLI_COMMANDS_AUTH_SYNC_H_

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "orvel-cli/auth/account_api.h"
#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/cli_context/factory.h"
#include "orvel-cli/config/store.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::auth {

// What the account commands that need a signed-in session work on.
struct AuthRuntime {
  config::Store store;
  std::string cloud;
  std::string env_name;
  config::Env env;
  orvel::auth::AuthorizedClient client;
};

// Loads config.json (default path), the current cloud and environment, and
// an authorised client for them, through `io`; fails with
// cli_context::NotSignedIn ([AUTH_LOGIN_REQUIRED] when nobody is signed in
// there, as the data commands do).
platform::Result<AuthRuntime> LoadAuthRuntime(const cli_context::Factory& io);

// Merges the platform's lists into `env`: listed merchants are replaced by
// what the platform says (a still-listed current project is kept, else the
// smallest project id); unlisted merchants stay; a current merchant that is
// no longer listed gives way to the smallest listed id.
void ApplySyncedContext(config::Env& env, const std::vector<orvel::auth::MerchantInfo>& merchants,
                        const std::map<std::string, std::vector<orvel::auth::ProjectInfo>>& projects);

// Merges the platform's lists (AccountApi::SyncContext) into `env`, writes
// `env` back into `store` and makes its selection current.
platform::Status ApplySyncAuthContext(config::Store& store, const std::string& cloud, const std::string& env_name,
                                      config::Env& env, const orvel::auth::SyncedContext& synced);

// Makes the merchant and project of a sign-in answer current (a project
// without a merchant is ignored), then writes `env` back and switches.
platform::Status ApplyLoginContext(config::Store& store, const std::string& cloud, const std::string& env_name,
                                   config::Env& env, std::string_view merchant_id, std::string_view project_id);

// "当前 merchant: <name or id>" and "当前 project: <name or id>" ("未选择"
// when there is none).
void PrintCurrentBusinessContext(std::ostream& out, const config::Env* env);

// Writes `env` into `store` under (cloud, env_name); CloudNotFound when the
// cloud is missing.
platform::Status WriteEnvBack(config::Store& store, const std::string& cloud, const std::string& env_name,
                              const config::Env& env);

}  // namespace orvel::commands::auth

#endif  // ORVEL_CLI_COMMANDS_AUTH_SYNC_H_
