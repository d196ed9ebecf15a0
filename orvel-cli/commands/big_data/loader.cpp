#include "orvel-cli/commands/big_data/loader.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/text/utf8.h"

namespace orvel::commands::big_data {
namespace {

using platform::text::Trimmed;

class ClientPoster : public orvel::big_data::DataPoster {
 public:
  explicit ClientPoster(orvel::auth::AuthorizedClient client) : client_(std::move(client)) {}
  platform::Result<std::string> PostData(const platform::cancel::Context& ctx, std::string_view path,
                                         const nlohmann::ordered_json& payload, size_t limit) override {
    return client_.PostData(ctx, path, &payload, limit);
  }

 private:
  orvel::auth::AuthorizedClient client_;
};

}  // namespace

std::shared_ptr<orvel::big_data::DataPoster> MakeClientPoster(orvel::auth::AuthorizedClient client) {
  return std::make_shared<ClientPoster>(std::move(client));
}

platform::Result<orvel::auth::Config> AuthConfigForEnvWithProject(const config::Store& store, std::string_view cloud,
                                                                  std::string_view env_name, const config::Env* env,
                                                                  std::string_view project) {
  auto config = cli_context::AuthConfigForEnv(store, cloud, env_name, env);
  if (!config.ok() || project.empty()) return config;
  for (auto it = config->headers.begin(); it != config->headers.end();) {
    it = platform::text::EqualFoldAscii(it->first, "game-id") ? config->headers.erase(it) : std::next(it);
  }
  config->headers["game-id"] = std::string(project);
  return config;
}

platform::Result<LoadedClient> LoadBigDataClient(const cli_context::Factory& io, std::string_view project_flag) {
  auto store = io.load_config("");
  if (!store.ok()) return store.error();
  store->SyncCurrent();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");

  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return cli_context::NotSignedIn(config.error());
  auto signed_in = io.make_client(*config);
  if (!signed_in.ok()) return cli_context::NotSignedIn(signed_in.error());
  PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*signed_in));

  std::string merchant = Trimmed(store->current.merchant);
  if (merchant.empty()) merchant = Trimmed(ce.env.current_merchant);
  if (merchant.empty()) {
    return errcode::Make(errcode::kCfgMerchantNotSelected,
                         "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
  }
  auto merchant_record = ce.env.merchants.find(merchant);
  if (merchant_record == ce.env.merchants.end()) return errcode::MerchantNotFound(merchant);

  std::string project;
  if (!Trimmed(project_flag).empty()) {
    auto resolved = cli_context::ResolveProjectID(&ce.env, merchant, project_flag);
    if (!resolved.ok()) return resolved.error();
    project = *resolved;
  } else {
    project = Trimmed(store->current.project);
    if (project.empty()) project = Trimmed(merchant_record->second.current_project);
  }
  if (project.empty()) {
    const platform::Error coded = errcode::Make(
        errcode::kCfgProjectNotSelected, "当前 merchant 尚未选择 project，请执行 auth switch --project 选择 project");
    return platform::Error(coded.text() + "；可执行 auth list_project 查看项目，或用 --project <id|名称> 临时指定",
                           errcode::kCfgProjectNotSelected);
  }

  auto scoped = AuthConfigForEnvWithProject(*store, ce.cloud, ce.env_name, &ce.env, project);
  if (!scoped.ok()) return scoped.error();
  auto scoped_client = io.make_client(*scoped);
  if (!scoped_client.ok()) return scoped_client.error();

  LoadedClient loaded;
  loaded.client = std::make_shared<orvel::big_data::Client>(MakeClientPoster(std::move(*scoped_client)));
  loaded.env = ce.env;
  loaded.env_name = ce.env_name;
  loaded.cloud = ce.cloud;
  loaded.merchant = merchant;
  loaded.project = project;
  return loaded;
}

}  // namespace orvel::commands::big_data
