// auth switch, list_merchant, list_platform and list_project: the commands
// that work on the current cloud and environment's merchants and projects.

#include <ostream>

#include "orvel-cli/commands/auth/commands.h"
#include "orvel-cli/commands/auth/sync.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/text/trim.h"
#include "platform/text/utf8.h"

namespace orvel::commands::auth {
namespace {

using command::Args;
using command::Command;
using platform::Status;
using platform::text::TrimSpace;

using text::Trimmed;

platform::Error MerchantNotSelected() {
  return errcode::Make(errcode::kCfgMerchantNotSelected,
                      "当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
}

// "name (id)", or the id alone when there is no name.
std::string Label(const std::string& id, const std::string& name) { return name.empty() ? id : name + " (" + id + ")"; }

struct SwitchOptions {
  std::string merchant;
  std::string project;
};

Status RunSwitch(Command& cmd, const SwitchOptions& opts) {
  auto store = cli_context::LoadCLIConfig("");
  if (!store.ok()) return store.error();
  store->SyncCurrent();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, "", "");
  auto merchant = cli_context::ResolveMerchantID(&ce.env, opts.merchant);
  if (!merchant.ok()) return merchant.error();
  if (merchant->empty()) *merchant = Trimmed(store->current.merchant);
  if (merchant->empty()) *merchant = Trimmed(ce.env.current_merchant);
  auto project = cli_context::ResolveProjectID(&ce.env, *merchant, opts.project);
  if (!project.ok()) return project.error();
  PLATFORM_RETURN_IF_ERROR(store->SwitchTo(store->current.cloud, store->current.env, *merchant, *project));
  PLATFORM_RETURN_IF_ERROR(cli_context::SaveCLIConfig("", *store));
  cli_context::CloudEnv now = cli_context::EnsureCloudEnv(*store, store->current.cloud, store->current.env);
  cmd.Out() << "Switched: cloud=" << store->current.cloud << " env=" << store->current.env << "\n";
  PrintCurrentBusinessContext(cmd.Out(), &now.env);
  return platform::OkStatus();
}

Status RunListMerchant(Command& cmd, const Args&) {
  auto rt = LoadAuthRuntime();
  if (!rt.ok()) return rt.error();
  auto synced = orvel::auth::AccountApi(rt->client).SyncContext(cmd.Context());
  if (!synced.ok()) return synced.error();
  ApplySyncedContext(rt->env, synced->merchants, synced->projects);
  PLATFORM_RETURN_IF_ERROR(WriteEnvBack(rt->store, rt->cloud, rt->env_name, rt->env));
  (void)rt->store.SwitchTo(rt->cloud, rt->env_name, "", "");
  PLATFORM_RETURN_IF_ERROR(cli_context::SaveCLIConfig("", rt->store));
  for (const auto& m : synced->merchants) {
    cmd.Out() << Label(m.id, m.name) << (m.id == rt->env.current_merchant ? " [current]" : "") << "\n";
  }
  return platform::OkStatus();
}

Status RunListPlatform(Command& cmd, const Args&) {
  auto rt = LoadAuthRuntime();
  if (!rt.ok()) return rt.error();
  if (TrimSpace(rt->env.current_merchant).empty()) return MerchantNotSelected();
  auto platforms = orvel::auth::AccountApi(rt->client).ListPlatforms(cmd.Context(), rt->env.current_merchant);
  if (!platforms.ok()) return platforms.error();
  if (platforms->empty()) cmd.Out() << "(当前 merchant 下无可用平台)\n";
  for (const auto& p : *platforms) cmd.Out() << Label(p.id, p.name) << "\n";
  return platform::OkStatus();
}

Status RunListProject(Command& cmd, const Args&) {
  auto rt = LoadAuthRuntime();
  if (!rt.ok()) return rt.error();
  if (TrimSpace(rt->env.current_merchant).empty()) return MerchantNotSelected();
  auto projects = orvel::auth::AccountApi(rt->client).ListProjects(cmd.Context(), rt->env.current_merchant);
  if (!projects.ok()) return projects.error();
  if (projects->empty()) cmd.Out() << "(当前 merchant 下无可用项目，可尝试 auth switch --merchant 切换商户后重试)\n";

  config::Merchant& record = rt->env.merchants[rt->env.current_merchant];
  for (const auto& p : *projects) record.projects[p.id] = config::Project{p.id, p.name};
  if (record.current_project.empty() && !projects->empty()) record.current_project = projects->front().id;
  const std::string current = record.current_project;
  PLATFORM_RETURN_IF_ERROR(WriteEnvBack(rt->store, rt->cloud, rt->env_name, rt->env));
  PLATFORM_RETURN_IF_ERROR(cli_context::SaveCLIConfig("", rt->store));
  for (const auto& p : *projects) {
    cmd.Out() << Label(p.id, p.name) << (p.id == current ? " [current]" : "") << "\n";
  }
  return platform::OkStatus();
}

}  // namespace

std::unique_ptr<Command> MakeSwitchCommand() {
  auto opts = std::make_shared<SwitchOptions>();
  auto cmd = std::make_unique<Command>(Command::Spec{
      .use = "switch",
      .short_help = "切换 merchant / project 上下文。如需切换 cloud / env 请 auth login",
      .long_help = "切换当前 merchant / project 上下文。\n\n指定 merchant 但未指定 project 时，自动取该 merchant "
                   "下第一个可用 project。\n示例:\n  orvel-cli auth switch --merchant 4 --project 34\n  orvel-cli auth "
                   "switch --project 123 ",
      .run = [opts](Command& c, const Args&) { return RunSwitch(c, *opts); }});
  cmd->Flags().String("merchant", &opts->merchant, "", "指定 merchant id");
  cmd->Flags().String("project", &opts->project, "", "指定 project id");
  return cmd;
}

std::unique_ptr<Command> MakeListMerchantCommand() {
  return std::make_unique<Command>(Command::Spec{.use = "list_merchant", .short_help = "可用商户列表",
                                                 .long_help = "列出当前登录状态下可用商户", .run = RunListMerchant});
}

std::unique_ptr<Command> MakeListPlatformCommand() {
  return std::make_unique<Command>(Command::Spec{.use = "list_platform", .short_help = "列出当前商户项目下可用平台",
                                                 .long_help = "列出当前 env + merchant + project 下可用平台",
                                                 .run = RunListPlatform});
}

std::unique_ptr<Command> MakeListProjectCommand() {
  return std::make_unique<Command>(Command::Spec{.use = "list_project", .short_help = "列出当前商户下可用项目",
                                                 .long_help = "列出当前 env + merchant 下可用项目",
                                                 .run = RunListProject});
}

}  // namespace orvel::commands::auth
