#include "orvel-cli/commands/auth/sync.h"

#include <ostream>
#include <set>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/text/utf8.h"

namespace orvel::commands::auth {
namespace {

using platform::text::TrimSpace;

}  // namespace

platform::Result<AuthRuntime> LoadAuthRuntime(const cli_context::Factory& io) {
  auto store = io.load_config("");
  if (!store.ok()) return store.error();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return config.error();
  auto client = io.make_client(*config);
  if (!client.ok()) return client.error();
  PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*client));
  return AuthRuntime{std::move(*store), ce.cloud, ce.env_name, std::move(ce.env), std::move(*client)};
}

void ApplySyncedContext(config::Env& env, const std::vector<orvel::auth::MerchantInfo>& merchants,
                        const std::map<std::string, std::vector<orvel::auth::ProjectInfo>>& projects) {
  std::set<std::string> listed;
  for (const auto& m : merchants) {
    if (TrimSpace(m.id).empty()) continue;
    listed.insert(std::string(TrimSpace(m.id)));
    std::map<std::string, config::Project> fresh;
    if (auto list = projects.find(m.id); list != projects.end()) {
      for (const auto& p : list->second) {
        std::string id = std::string(TrimSpace(p.id));
        if (!id.empty()) fresh[id] = config::Project{id, p.name};
      }
    }
    std::string current;
    if (auto old = env.merchants.find(m.id);
        old != env.merchants.end() && fresh.count(std::string(TrimSpace(old->second.current_project))) != 0) {
      current = old->second.current_project;
    } else if (!fresh.empty()) {
      current = fresh.begin()->first;
    }
    env.merchants[m.id] = config::Merchant{m.id, m.name, current, std::move(fresh)};
  }
  if (listed.count(std::string(TrimSpace(env.current_merchant))) == 0) env.current_merchant.clear();
  if (env.current_merchant.empty() && !listed.empty()) env.current_merchant = *listed.begin();
}

platform::Status WriteEnvBack(config::Store& store, const std::string& cloud, const std::string& env_name,
                              const config::Env& env) {
  auto node = store.clouds.find(cloud);
  if (node == store.clouds.end()) return errcode::CloudNotFound(cloud);
  node->second.envs[env_name] = env;
  return platform::OkStatus();
}

platform::Status ApplySyncAuthContext(config::Store& store, const std::string& cloud, const std::string& env_name,
                                      config::Env& env, const orvel::auth::SyncedContext& synced) {
  ApplySyncedContext(env, synced.merchants, synced.projects);
  PLATFORM_RETURN_IF_ERROR(WriteEnvBack(store, cloud, env_name, env));
  std::string project;
  if (auto m = env.merchants.find(env.current_merchant); m != env.merchants.end()) project = m->second.current_project;
  return store.SwitchTo(cloud, env_name, env.current_merchant, project);
}

platform::Status ApplyLoginContext(config::Store& store, const std::string& cloud, const std::string& env_name,
                                   config::Env& env, std::string_view merchant_id, std::string_view project_id) {
  const std::string merchant = std::string(TrimSpace(merchant_id));
  const std::string project = std::string(TrimSpace(project_id));
  if (merchant.empty()) {
    PLATFORM_RETURN_IF_ERROR(WriteEnvBack(store, cloud, env_name, env));
    return store.SwitchTo(cloud, env_name, "", "");
  }
  config::Merchant record = env.merchants[merchant];
  if (!project.empty()) {
    config::Project& p = record.projects[project];
    p.id = project;
    record.current_project = project;
  }
  record.id = merchant;
  env.merchants[merchant] = std::move(record);
  env.current_merchant = merchant;
  PLATFORM_RETURN_IF_ERROR(WriteEnvBack(store, cloud, env_name, env));
  return store.SwitchTo(cloud, env_name, merchant, project);
}

void PrintCurrentBusinessContext(std::ostream& out, const config::Env* env) {
  if (env == nullptr || TrimSpace(env->current_merchant).empty()) {
    out << "当前 merchant: 未选择\n当前 project: 未选择\n";
    return;
  }
  const std::string merchant_id = std::string(TrimSpace(env->current_merchant));
  auto record = env->merchants.find(merchant_id);
  const bool named = record != env->merchants.end() && !TrimSpace(record->second.name).empty();
  out << "当前 merchant: " << orvel::auth::ShownText(named ? record->second.name : merchant_id) << "\n";
  const std::string project_id =
      record == env->merchants.end() ? "" : std::string(TrimSpace(record->second.current_project));
  if (project_id.empty()) {
    out << "当前 project: 未选择\n";
    return;
  }
  auto project = record->second.projects.find(project_id);
  const bool project_named = project != record->second.projects.end() && !TrimSpace(project->second.name).empty();
  out << "当前 project: " << orvel::auth::ShownText(project_named ? project->second.name : project_id) << "\n";
}

}  // namespace orvel::commands::auth
