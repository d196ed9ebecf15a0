// auth switch, list_merchant, list_platform and list_project: the commands
// that work on the current cloud and environment's merchants and projects.

#include <ostream>

#include "orvel-cli/auth/account_api.h"
#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/commands/auth/commands.h"
#include "orvel-cli/commands/auth/sync.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/text/utf8.h"

namespace orvel::commands::auth {
namespace {

using command::Args;
using command::Command;
using platform::Status;
using platform::cancel::Context;
using platform::text::TrimSpace;

// Returned by list_platform and list_project when the runtime's environment has no current
// merchant, before any request is made.
platform::Error MerchantNotSelected() {
  return errcode::Make(errcode::kCfgMerchantNotSelected,
                       "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
}

// "name (id)", or the id alone when there is no name; as the platform sent
// them, but with control characters visible.
std::string Label(const std::string& id, const std::string& name) {
  // For example, id 4 with name Shop gives "Shop (4)"; with an empty name, just "4".
  return orvel::auth::ShownText(name.empty() ? id : name + " (" + id + ")");
}

// A list command run with the real factory.
template <typename Run>
command::Command::RunFunc ListRun(Run run) {
  // Arguments are ignored. Each run builds the real factory from the command's own output and
  // error streams and passes the command's context.
  return [run](Command& c, const Args&) {
    return run(c.Context(), ListOptions{cli_context::MakeFactory(c.Out(), c.Err())});
  };
}

}  // namespace

Status RunSwitch(const SwitchOptions& opts) {
  // All resolution runs inside the config change, so an unknown merchant or project returns its
  // error before anything is written.
  auto saved = opts.io.update_config("", [&](config::Store& store) -> Status {
    store.SyncCurrent();
    cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(store, "", "");
    auto merchant = cli_context::ResolveMerchantID(&ce.env, opts.merchant);
    if (!merchant.ok()) return merchant.error();
    // When the flag resolves to nothing, the store's current merchant is used, then the
    // environment's, each trimmed.
    if (merchant->empty()) *merchant = std::string(TrimSpace(store.current.merchant));
    if (merchant->empty()) *merchant = std::string(TrimSpace(ce.env.current_merchant));
    // The project is resolved within the chosen merchant. In the tests, --merchant mall without
    // --project lands on Mall's only project, 50.
    auto project = cli_context::ResolveProjectID(&ce.env, *merchant, opts.project);
    if (!project.ok()) return project.error();
    // cloud and env stay as they are; switching them is left to auth login.
    return store.SwitchTo(store.current.cloud, store.current.env, *merchant, *project);
  });
  if (!saved.ok()) return saved.error();
  // The printed context is read from the saved store, so the output shows what was written.
  cli_context::CloudEnv now = cli_context::EnsureCloudEnv(*saved, saved->current.cloud, saved->current.env);
  *opts.io.out << "Switched: cloud=" << orvel::auth::ShownText(saved->current.cloud)
               << " env=" << orvel::auth::ShownText(saved->current.env) << "\n";
  PrintCurrentBusinessContext(*opts.io.out, &now.env);
  return platform::OkStatus();
}

Status RunListMerchant(const Context& ctx, const ListOptions& opts) {
  auto rt = LoadAuthRuntime(opts.io);
  if (!rt.ok()) return rt.error();
  // The platform's lists are fetched before update_config, so the config write never waits on the
  // network. A failed sync returns with nothing saved.
  auto synced = orvel::auth::AccountApi(rt->client).SyncContext(ctx);
  if (!synced.ok()) return synced.error();
  std::string current;
  auto saved = opts.io.update_config("", [&](config::Store& store) -> Status {
    cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(store, rt->cloud, rt->env_name);
    ApplySyncedContext(ce.env, synced->merchants, synced->projects);
    PLATFORM_RETURN_IF_ERROR(WriteEnvBack(store, rt->cloud, rt->env_name, ce.env));
    (void)store.SwitchTo(rt->cloud, rt->env_name, "", "");
    // Captured inside the change, from the environment that is written back, for the [current]
    // marker below.
    current = ce.env.current_merchant;
    return platform::OkStatus();
  });
  if (!saved.ok()) return saved.error();
  // Merchants print in the order the platform sent them, with [current] after the selected one.
  for (const auto& m : synced->merchants) {
    *opts.io.out << Label(m.id, m.name) << (m.id == current ? " [current]" : "") << "\n";
  }
  return platform::OkStatus();
}

Status RunListPlatform(const Context& ctx, const ListOptions& opts) {
  auto rt = LoadAuthRuntime(opts.io);
  if (!rt.ok()) return rt.error();
  if (TrimSpace(rt->env.current_merchant).empty()) return MerchantNotSelected();
  // Platforms are only listed, never cached in config.json.
  auto platforms = orvel::auth::AccountApi(rt->client).ListPlatforms(ctx, rt->env.current_merchant);
  if (!platforms.ok()) return platforms.error();
  std::ostream& out = *opts.io.out;
  // An empty list prints a placeholder line and still succeeds.
  if (platforms->empty()) out << "(当前 merchant 下无可用平台)\n";
  for (const auto& p : *platforms) out << Label(p.id, p.name) << "\n";
  return platform::OkStatus();
}

Status RunListProject(const Context& ctx, const ListOptions& opts) {
  auto rt = LoadAuthRuntime(opts.io);
  if (!rt.ok()) return rt.error();
  if (TrimSpace(rt->env.current_merchant).empty()) return MerchantNotSelected();
  const std::string merchant = rt->env.current_merchant;
  auto projects = orvel::auth::AccountApi(rt->client).ListProjects(ctx, merchant);
  if (!projects.ok()) return projects.error();
  std::ostream& out = *opts.io.out;
  if (projects->empty()) out << "(当前 merchant 下无可用项目，可尝试 auth switch --merchant 切换商户后重试)\n";

  std::string current;
  auto saved = opts.io.update_config("", [&](config::Store& store) -> Status {
    cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(store, rt->cloud, rt->env_name);
    // Fetched projects are merged into the merchant's cached record by id: entries with the same
    // id are overwritten and the others are kept.
    config::Merchant& record = ce.env.merchants[merchant];
    for (const auto& p : *projects) record.projects[p.id] = config::Project{p.id, p.name};
    // A current project is set only when none is chosen yet. With none chosen and the list 35, 34,
    // project 35 becomes current.
    if (record.current_project.empty() && !projects->empty()) record.current_project = projects->front().id;
    current = record.current_project;
    // A failed write-back fails the change, so the config is not saved.
    return WriteEnvBack(store, rt->cloud, rt->env_name, ce.env);
  });
  if (!saved.ok()) return saved.error();
  for (const auto& p : *projects) out << Label(p.id, p.name) << (p.id == current ? " [current]" : "") << "\n";
  return platform::OkStatus();
}

std::unique_ptr<Command> MakeSwitchCommand() {
  // Parsed flag values land in the shared opts. Each run copies them and swaps in the real
  // factory, so one invocation never alters the stored values.
  auto opts = std::make_shared<SwitchOptions>();
  auto cmd = std::make_unique<Command>(Command::Spec{
      .use = "switch",
      .short_help = "切换 merchant / project 上下文。如需切换 cloud / env 请 auth login",
      .long_help = "切换当前 merchant / project 上下文。\n\n指定 merchant 但未指定 project 时，自动取该 merchant "
                   "下第一个可用 project。\n示例:\n  orvel-cli auth switch --merchant 4 --project 34\n  orvel-cli auth "
                   "switch --project 123 ",
      .run = [opts](Command& c, const Args&) {
        SwitchOptions run = *opts;
        run.io = cli_context::MakeFactory(c.Out(), c.Err());
        return RunSwitch(run);
      }});
  // Both default to empty, which RunSwitch treats as keeping the current choice.
  cmd->Flags().String("merchant", &opts->merchant, "", "指定 merchant id");
  cmd->Flags().String("project", &opts->project, "", "指定 project id");
  return cmd;
}

std::unique_ptr<Command> MakeListMerchantCommand() {
  // List commands take no flags of their own; ListRun supplies the factory.
  return std::make_unique<Command>(Command::Spec{.use = "list_merchant",
                                                 .short_help = "可用商户列表",
                                                 .long_help = "列出当前登录状态下可用商户",
                                                 .run = ListRun(RunListMerchant)});
}

std::unique_ptr<Command> MakeListPlatformCommand() {
  return std::make_unique<Command>(Command::Spec{.use = "list_platform",
                                                 .short_help = "列出当前商户项目下可用平台",
                                                 .long_help = "列出当前 env + merchant + project 下可用平台",
                                                 .run = ListRun(RunListPlatform)});
}

std::unique_ptr<Command> MakeListProjectCommand() {
  return std::make_unique<Command>(Command::Spec{.use = "list_project",
                                                 .short_help = "列出当前商户下可用项目",
                                                 .long_help = "列出当前 env + merchant 下可用项目",
                                                 .run = ListRun(RunListProject)});
}

}  // namespace orvel::commands::auth
