// -----------------------------------------------------------------------------
// File: context.h
// -----------------------------------------------------------------------------
//
// Context resolution shared by every command that talks to the platform:
// which config.json to use, which cloud and environment are meant, which API
// and frontend base URLs and request headers follow from them, and which
// merchant or project a user means by an id or a name.
//
// Example (what a data command's client loader does):
//
//   auto store = cli_context::LoadCLIConfig("");
//   if (!store.ok()) return store.error();
//   cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");
//   auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
//   auto scope = cli_context::RequireDataScope(*store, ce.env, flag_project);
//
// Functions work on values the caller owns; nothing here is global.

#ifndef ORVEL_CLI_CLI_CONTEXT_CONTEXT_H_
#define ORVEL_CLI_CLI_CONTEXT_CONTEXT_H_

#include <functional>
#include <string>
#include <string_view>

#include "orvel-cli/auth/auth_config.h"
#include "orvel-cli/config/store.h"
#include "platform/result.h"

namespace orvel::cli_context {

// The path of config.json: `config_flag` trimmed when not blank (only the
// account commands have a --config flag), else config::DefaultConfigPath().
std::string ActiveConfigPath(std::string_view config_flag);
// config::Load on ActiveConfigPath(config_flag). Changes go through
// UpdateCLIConfig, never an unlocked save.
platform::Result<config::Store> LoadCLIConfig(std::string_view config_flag);
// config::Update (a read-modify-write under the file's lock) on
// ActiveConfigPath(config_flag): what every command that changes config.json
// uses, so that commands run side by side keep each other's changes.
platform::Result<config::Store> UpdateCLIConfig(std::string_view config_flag,
                                                const std::function<platform::Status(config::Store&)>& change);

struct CloudEnv {
  std::string cloud;     // canonical
  std::string env_name;  // as given (environment names keep their case)
  config::Env env;       // a normalised copy, also stored back into the store
};

// Resolves cloud (trimmed, canonical; else the current one; else aws) and
// environment (trimmed; else the current one; else prod), creating the cloud
// and the environment from the presets when missing. A preset frontend URL
// always replaces the stored one. The store is normalised and changed in
// memory; nothing is saved.
CloudEnv EnsureCloudEnv(config::Store& store, std::string_view cloud, std::string_view env);

struct EndpointPair {
  std::string api_base;       // no trailing "/"
  std::string frontend_base;  // no trailing "/"
};

// The presets of (cloud, env); else, when `env` has a URL, the pair derived
// from its effective URL; else two empty texts.
EndpointPair ResolveAuthEndpointPair(std::string_view cloud, std::string_view env_name, const config::Env* env);
// "<url>" gives {"<url>/api", "<url>"}; "<url>/api" gives {"<url>/api", "<url>"}.
EndpointPair DeriveAuthEndpointPair(std::string_view url);

// The authorised client's configuration for (cloud, env): base URLs, the
// credentials key "cloud:env", the environment's headers (extension headers
// win; JSON content type and accept added when absent; merchant-id and
// game-id (SetProjectHeader) from the current selection) and the store's
// request time-out.
// Error: "无法解析 cloud=\"..\" env=\"..\" 的认证地址，请在配置中设置 url".
platform::Result<orvel::auth::Config> AuthConfigForEnv(const config::Store& store, std::string_view cloud,
                                                       std::string_view env_name, const config::Env* env);

// Names `project_id` in `config`'s "game-id" header, once: a header of that
// name in any other case (the environment's own "Game-Id", say) goes, so the
// project is the only one sent. An empty `project_id` changes nothing.
void SetProjectHeader(orvel::auth::Config& config, std::string_view project_id);

// The API base of another stored session, named by its credentials key
// "cloud:env", as this store resolves it; "" when it cannot be resolved.
std::string SessionApiBase(const config::Store& store, const std::string& creds_key);

// A merchant given by id (digits only: must be cached) or by name (equal
// under case folding, else contained; one match wanted). Empty text gives an
// empty id. Errors are plain messages, or MerchantNotFound for unknown ids.
platform::Result<std::string> ResolveMerchantID(const config::Env* env, std::string_view text);
// The same for a project of `merchant_id`; a blank merchant gives
// [CFG_MERCHANT_NOT_SELECTED], an uncached one MerchantNotFound.
platform::Result<std::string> ResolveProjectID(const config::Env* env, std::string_view merchant_id,
                                               std::string_view text);

// Which merchant and project a data command (big_data, game_operation) works
// on, decided here alone: the banner above its output and its client loader
// both ask, so the banner names the project whose data follows. `store` is
// normalised (config::Load does it) and `env` is its current environment.
//
// The merchant: the store's current merchant, else the environment's
// (trimmed); "" when none. The data commands have no --merchant flag.
std::string SelectedMerchantID(const config::Store& store, const config::Env& env);
// The project of `merchant_id`: `project_flag` (--project, an id or a name)
// by ResolveProjectID when it is not blank, else the store's current
// project, else the current project of the merchant's record (trimmed); ""
// when none. Errors: those of ResolveProjectID, so only for a --project.
platform::Result<std::string> SelectedProjectID(const config::Store& store, const config::Env& env,
                                                std::string_view merchant_id, std::string_view project_flag);

struct DataScope {
  std::string merchant_id;
  std::string project_id;
};
// Both, as a data command needs them: [CFG_MERCHANT_NOT_SELECTED], the
// merchant-not-found error, the errors of SelectedProjectID, and
// "[CFG_PROJECT_NOT_SELECTED] ...；可执行 auth list_project 查看项目，或用
// --project <id|名称> 临时指定".
platform::Result<DataScope> RequireDataScope(const config::Store& store, const config::Env& env,
                                             std::string_view project_flag);

}  // namespace orvel::cli_context

#endif  // ORVEL_CLI_CLI_CONTEXT_CONTEXT_H_
