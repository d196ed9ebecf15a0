/*
 * Builds a project-scoped client. It loads the config, picks the cloud and environment, confirms
 * the sign-in with a probe client, resolves the merchant and project, and then builds the real
 * client with the project header, along with the context later renderings use.
 */
#include "orvel-cli/game_operation/loader.h"

#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"

namespace orvel::game_operation {

using platform::Result;

Result<LoadedClient> LoadClient(const cli_context::Factory& io, std::string_view project_flag) {
  auto store = io.load_config("");
  if (!store.ok()) return store.error();
  store->SyncCurrent();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return config.error();
  {
    // The probe has no project header and is made before the scope is resolved, so a signed-out
    // user gets the sign-in error first. Failing to build it is also reported as not signed in.
    auto probe = io.make_client(*config);
    if (!probe.ok()) return cli_context::NotSignedIn(probe.error());
    PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*probe));
  }
  const config::Env& env = ce.env;
  auto scope = cli_context::RequireDataScope(*store, env, project_flag);
  if (!scope.ok()) return scope.error();
  const std::string& merchant_id = scope->merchant_id;
  const std::string& project_id = scope->project_id;
  const config::Merchant& merchant = env.merchants.at(merchant_id);

  // The header goes into the config before the second make_client, so the returned client carries
  // the project on its requests.
  cli_context::SetProjectHeader(*config, project_id);
  auto client = io.make_client(*config);
  if (!client.ok()) return client.error();

  // The project name stays empty unless the merchant's projects in config.json list the chosen id.
  skill::RenderContext ctx{ce.env_name, ce.cloud, merchant_id, project_id, env.EnvHost(), merchant.name, ""};
  if (auto p = merchant.projects.find(project_id); p != merchant.projects.end()) {
    ctx.project_name = p->second.name;
  }
  return LoadedClient{Client(std::move(*client)), env, ce.env_name, ce.cloud, merchant_id, project_id, ctx};
}

}  // namespace orvel::game_operation
