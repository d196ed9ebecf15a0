// auth login, status, logout and refresh: the commands that choose a cloud
// and environment with --cloud and --env.

#include <ostream>

#include "orvel-cli/commands/auth/commands.h"
#include "orvel-cli/commands/auth/sync.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/auth/login.h"
#include "platform/text/utf8.h"

namespace orvel::commands::auth {
namespace {

using command::Args;
using command::Command;
using platform::Status;

constexpr auto kLoginLimit = std::chrono::minutes(10);
constexpr auto kLoginWait = std::chrono::seconds(120);

// The selected cloud and environment with their store and client.
struct Selection {
  config::Store store;
  cli_context::CloudEnv ce;
  orvel::auth::Config config;
};

platform::Result<Selection> Select(const CloudEnvFlags& flags) {
  auto store = cli_context::LoadCLIConfig(flags.config);
  if (!store.ok()) return store.error();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, flags.cloud, flags.env);
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return config.error();
  return Selection{std::move(*store), std::move(ce), std::move(*config)};
}

struct LoginOptions {
  std::shared_ptr<CloudEnvFlags> flags;
  std::string listen_host;
  bool no_browser = false;
};

Status RunLogin(Command& cmd, const LoginOptions& opts) {
  auto sel = Select(*opts.flags);
  if (!sel.ok()) return sel.error();
  std::ostream& out = cmd.Out();
  out << "Cloud: " << sel->ce.cloud << "\n"
      << "Env: " << sel->ce.env_name << "\n"
      << "认证地址: " << sel->config.frontend_base_url << "\n";
  auto client = orvel::auth::MakeAuthorizedClient(sel->config);
  if (!client.ok()) return client.error();

  auto [ctx, cancel] = platform::cancel::WithTimeout(cmd.Context(), kLoginLimit);
  struct CancelOnExit {
    platform::cancel::CancelFunc cancel;
    ~CancelOnExit() { cancel(); }
  } release{cancel};

  orvel::auth::LoginOptions login;
  login.no_browser = opts.no_browser;
  login.listen_host = opts.listen_host;
  login.wait = kLoginWait;
  login.device_login = true;
  login.out = &out;
  login.session_api_base = [&store = sel->store](const std::string& key) {
    return cli_context::SessionApiBase(store, key);
  };
  auto result = orvel::auth::Login(*client, ctx, login);
  if (!result.ok()) return result.error();

  config::Store& store = sel->store;
  config::Env& env = sel->ce.env;
  const orvel::auth::Credentials& creds = result->credentials;
  PLATFORM_RETURN_IF_ERROR(ApplyLoginContext(store, sel->ce.cloud, sel->ce.env_name, env, creds.initial_merchant_id,
                                             creds.initial_project_id));
  store.user = config::User{creds.user_id, creds.user_name};
  if (auto synced = SyncAuthContext(ctx, store, sel->ce.cloud, sel->ce.env_name, env, *client); !synced.ok()) {
    cmd.Err() << "同步业务上下文失败，已保留登录返回的 merchant/project id: " << synced.error().text() << "\n";
  }
  PLATFORM_RETURN_IF_ERROR(cli_context::SaveCLIConfig(opts.flags->config, store));

  out << "登录成功，Cloud: " << sel->ce.cloud << ", Env: " << sel->ce.env_name << "\n";
  if (!store.user.name.empty()) out << "当前用户: " << store.user.name << "\n";
  PrintCurrentBusinessContext(out, &env);
  out << "Access token 过期时间: " << creds.access_token_expiry.FormatSeconds() << "\n";
  return platform::OkStatus();
}

Status RunStatus(Command& cmd, const CloudEnvFlags& flags) {
  auto sel = Select(flags);
  if (!sel.ok()) return sel.error();
  auto client = orvel::auth::MakeAuthorizedClient(sel->config);
  if (!client.ok()) return client.error();
  std::ostream& out = cmd.Out();
  auto creds = client->tokens().Load();
  if (!creds.ok()) {
    if (!orvel::auth::IsCredentialsNotFound(creds.error())) return creds.error();
    out << "未登录\n当前 cloud: " << sel->ce.cloud << ", env: " << sel->ce.env_name << "\n";
    return platform::OkStatus();
  }
  out << "已登录\n";
  std::string user(platform::text::TrimSpace(sel->store.user.name));
  if (user.empty()) user = std::string(platform::text::TrimSpace(creds->user_name));
  if (!user.empty()) out << "当前用户: " << user << "\n";
  out << "Cloud: " << sel->ce.cloud << ", Env: " << sel->ce.env_name << "\n"
      << "Access token 过期时间: " << creds->access_token_expiry.FormatSeconds() << "\n";
  PrintCurrentBusinessContext(out, &sel->ce.env);
  return platform::OkStatus();
}

Status RunLogout(Command& cmd, const CloudEnvFlags& flags) {
  auto sel = Select(flags);
  if (!sel.ok()) return sel.error();
  auto client = orvel::auth::MakeAuthorizedClient(sel->config);
  if (!client.ok()) return client.error();
  auto done = orvel::auth::AccountApi(*client).Logout(cmd.Context());
  if (!done.ok()) {
    if (!orvel::auth::IsCredentialsNotFound(done.error())) return done.error();
    cmd.Out() << "未找到本地凭证\n";
    return platform::OkStatus();
  }
  cmd.Out() << "本地凭证已删除\n";
  return platform::OkStatus();
}

Status RunRefresh(Command& cmd, const CloudEnvFlags& flags) {
  auto sel = Select(flags);
  if (!sel.ok()) return sel.error();
  auto client = orvel::auth::MakeAuthorizedClient(sel->config);
  if (!client.ok()) return client.error();
  if (auto creds = client->tokens().Load(); !creds.ok()) return creds.error();
  PLATFORM_RETURN_IF_ERROR(
      SyncAuthContext(cmd.Context(), sel->store, sel->ce.cloud, sel->ce.env_name, sel->ce.env, *client));
  PLATFORM_RETURN_IF_ERROR(cli_context::SaveCLIConfig(flags.config, sel->store));
  cmd.Out() << "Context refreshed for cloud=" << sel->ce.cloud << " env=" << sel->ce.env_name << ".\n";
  return platform::OkStatus();
}

// A command whose run function reads the shared cloud/env flags.
std::unique_ptr<Command> MakeCloudEnvCommand(std::shared_ptr<CloudEnvFlags> flags, const char* use, const char* help,
                                            Status (*run)(Command&, const CloudEnvFlags&)) {
  auto cmd = std::make_unique<Command>(Command::Spec{
      .use = use, .short_help = help, .long_help = help,
      .run = [flags, run](Command& c, const Args&) { return run(c, *flags); }});
  AddCloudEnvFlags(*cmd, *flags);
  return cmd;
}

}  // namespace

std::unique_ptr<Command> MakeLoginCommand(std::shared_ptr<CloudEnvFlags> flags) {
  auto opts = std::make_shared<LoginOptions>();
  opts->flags = flags;
  auto cmd = std::make_unique<Command>(Command::Spec{
      .use = "login", .short_help = "发起登录认证", .long_help = "唤起浏览器进行登录认证",
      .run = [opts](Command& c, const Args&) { return RunLogin(c, *opts); }});
  AddCloudEnvFlags(*cmd, *flags);
  cmd->Flags().String("listen-host", &opts->listen_host, "127.0.0.1", "本地回调监听地址。不建议设置！");
  cmd->Flags().Bool("no-browser", &opts->no_browser, false, "打印登录地址，不打开浏览器。debug用！");
  return cmd;
}

std::unique_ptr<Command> MakeStatusCommand(std::shared_ptr<CloudEnvFlags> flags) {
  return MakeCloudEnvCommand(std::move(flags), "status", "检查登录状态", RunStatus);
}

std::unique_ptr<Command> MakeLogoutCommand(std::shared_ptr<CloudEnvFlags> flags) {
  return MakeCloudEnvCommand(std::move(flags), "logout", "退出登录删除本地凭证", RunLogout);
}

std::unique_ptr<Command> MakeRefreshCommand(std::shared_ptr<CloudEnvFlags> flags) {
  return MakeCloudEnvCommand(std::move(flags), "refresh", "强制刷新登录状态", RunRefresh);
}

}  // namespace orvel::commands::auth
