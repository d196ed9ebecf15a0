/*
 * Builds the analytics client for a command from the stored configuration. It loads config.json,
 * settles the cloud and environment, checks the sign-in with a first client, and resolves the
 * merchant and project. It then builds a second client whose config carries the project header.
 * ClientPoster adapts that authorised client to the DataPoster interface, which the analytics
 * client posts through.
 */
#include "orvel-cli/commands/big_data/loader.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"

namespace orvel::commands::big_data {
namespace {

// Holds the authorised client by value and forwards each post, passing the payload by address.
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

platform::Result<LoadedClient> LoadBigDataClient(const cli_context::Factory& io, std::string_view project_flag) {
  auto store = io.load_config("");
  if (!store.ok()) return store.error();
  store->SyncCurrent();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");

  // Failures of the auth config and of the first client are both reported as not signed in. The
  // first client serves only the sign-in check.
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return cli_context::NotSignedIn(config.error());
  auto signed_in = io.make_client(*config);
  if (!signed_in.ok()) return cli_context::NotSignedIn(signed_in.error());
  PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*signed_in));

  auto scope = cli_context::RequireDataScope(*store, ce.env, project_flag);
  if (!scope.ok()) return scope.error();

  // The project header is added only after the scope is resolved. A second client is built from
  // the changed config so its requests carry the project, and its failure is returned unwrapped.
  cli_context::SetProjectHeader(*config, scope->project_id);
  auto scoped_client = io.make_client(*config);
  if (!scoped_client.ok()) return scoped_client.error();

  LoadedClient loaded;
  loaded.client = std::make_shared<orvel::big_data::Client>(MakeClientPoster(std::move(*scoped_client)));
  loaded.env = ce.env;
  loaded.env_name = ce.env_name;
  loaded.cloud = ce.cloud;
  loaded.merchant = scope->merchant_id;
  loaded.project = scope->project_id;
  return loaded;
}

}  // namespace orvel::commands::big_data
