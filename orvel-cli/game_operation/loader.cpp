#include "orvel-cli/game_operation/loader.h"

#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/text/utf8.h"

namespace orvel::game_operation {
namespace {

using platform::Error;
using platform::Result;

using platform::text::Trimmed;

// The environment's headers with game-id naming the chosen project, once.
void SetProjectHeader(auth::Config& config, const std::string& project_id) {
  if (project_id.empty()) return;
  for (auto it = config.headers.begin(); it != config.headers.end();) {
    it = platform::text::AsciiLower(it->first) == "game-id" ? config.headers.erase(it) : std::next(it);
  }
  config.headers["game-id"] = project_id;
}

}  // namespace

Result<LoadedClient> LoadClient(const cli_context::Factory& io, std::string_view project_flag) {
  auto store = io.load_config("");
  if (!store.ok()) return store.error();
  store->SyncCurrent();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return config.error();
  {
    auto probe = io.make_client(*config);
    if (!probe.ok()) return cli_context::NotSignedIn(probe.error());
    PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*probe));
  }
  const config::Env& env = ce.env;
  std::string merchant_id = Trimmed(store->current.merchant);
  if (merchant_id.empty()) merchant_id = Trimmed(env.current_merchant);
  if (merchant_id.empty()) {
    return errcode::Make(errcode::kCfgMerchantNotSelected,
                         "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
  }
  auto merchant = env.merchants.find(merchant_id);
  if (merchant == env.merchants.end()) return errcode::MerchantNotFound(merchant_id);

  std::string project_id;
  if (!Trimmed(project_flag).empty()) {
    auto resolved = cli_context::ResolveProjectID(&env, merchant_id, project_flag);
    if (!resolved.ok()) return resolved.error();
    project_id = *resolved;
  }
  if (project_id.empty()) project_id = Trimmed(store->current.project);
  if (project_id.empty()) project_id = Trimmed(merchant->second.current_project);
  if (project_id.empty()) {
    Error not_selected = errcode::Make(errcode::kCfgProjectNotSelected,
                                       "当前 merchant 尚未选择 project，请执行 auth switch --project 选择 project");
    return Error(not_selected.text() + "；可执行 auth list_project 查看项目，或用 --project <id|名称> 临时指定",
                 errcode::kCfgProjectNotSelected);
  }

  SetProjectHeader(*config, project_id);
  auto client = io.make_client(*config);
  if (!client.ok()) return client.error();

  skill::RenderContext ctx{ce.env_name, ce.cloud, merchant_id, project_id, env.EnvHost(), merchant->second.name, ""};
  if (auto p = merchant->second.projects.find(project_id); p != merchant->second.projects.end()) {
    ctx.project_name = p->second.name;
  }
  return LoadedClient{Client(std::move(*client)), env, ce.env_name, ce.cloud, merchant_id, project_id, ctx};
}

}  // namespace orvel::game_operation
