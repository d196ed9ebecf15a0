// auth login, status, logout and refresh: the commands that choose a cloud
// and environment with --cloud and --env.

#include <ostream>

#include "orvel-cli/auth/account_api.h"
#include "orvel-cli/auth/login.h"
#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/cli_context/context.h"
#include "orvel-cli/cli_context/signed_in.h"
#include "orvel-cli/commands/auth/commands.h"
#include "orvel-cli/commands/auth/sync.h"
#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace orvel::commands::auth {
namespace {

using command::Args;
using command::Command;
using platform::Status;
using platform::cancel::Context;

// The selected cloud and environment with their store and client config.
struct Selection {
  // The loaded store, kept so the login can look up session addresses in it.
  config::Store store;
  // The resolved cloud and environment names with the environment's settings.
  cli_context::CloudEnv ce;
  orvel::auth::Config config;
};

// The shared first step of login, status, logout and refresh. It loads the config named by
// flags.config, resolves the cloud and environment from the flags and builds the client config. An
// environment without an address fails here, before any client exists or any request is sent.
platform::Result<Selection> Select(const cli_context::Factory& io, const CloudEnvFlags& flags) {
  auto store = io.load_config(flags.config);
  if (!store.ok()) return store.error();
  cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(*store, flags.cloud, flags.env);
  auto config = cli_context::AuthConfigForEnv(*store, ce.cloud, ce.env_name, &ce.env);
  if (!config.ok()) return config.error();
  return Selection{std::move(*store), std::move(ce), std::move(*config)};
}

// Names from config.json or the platform, with control characters visible.
std::string Shown(std::string_view text) { return orvel::auth::ShownText(text); }

}  // namespace

Status RunLogin(const Context& parent, const LoginOptions& opts) {
  auto sel = Select(opts.io, opts.flags);
  if (!sel.ok()) return sel.error();
  std::ostream& out = *opts.io.out;
  // The address is redacted, so user information in a configured URL never reaches the output.
  out << "Cloud: " << Shown(sel->ce.cloud) << "\n"
      << "Env: " << Shown(sel->ce.env_name) << "\n"
      << "认证地址: " << Shown(platform::http::RedactUrl(sel->config.frontend_base_url)) << "\n";
  auto client = opts.io.make_client(sel->config);
  if (!client.ok()) return client.error();

  // One deadline, opts.limit, covers both the sign-in and the sync that follows, since both use
  // ctx.
  auto [ctx, cancel] = platform::cancel::WithTimeout(parent, opts.limit);
  platform::cancel::CancelScope login_scope(cancel);

  orvel::auth::LoginOptions login;
  login.no_browser = opts.no_browser;
  login.listen_host = opts.listen_host;
  login.wait = opts.wait;
  // Device sign-in is always enabled for this command.
  login.device_login = true;
  login.out = &out;
  login.input_fd = opts.io.in_fd;
  login.open_browser = opts.open_browser;
  login.poll_second = opts.poll_second;
  // Captures the selection's store by reference; sel outlives the Login call.
  login.session_api_base = [&store = sel->store](const std::string& key) {
    return cli_context::SessionApiBase(store, key);
  };
  auto result = orvel::auth::Login(*client, ctx, login);
  if (!result.ok()) return result.error();
  const orvel::auth::Credentials& creds = result->credentials;

  // The platform's lists are fetched before config.json is locked: the
  // file's read-modify-write below never waits on the network. A stop from
  // here on leaves the new session stored: the answer's user, merchant and
  // project are still saved with it, and the stop is told as such.
  auto synced = ctx.Done() ? platform::Result<orvel::auth::SyncedContext>(*ctx.Err())
                           : orvel::auth::AccountApi(*client).SyncContext(ctx);
  // A failed sync under a stopped context counts as a stop, not a failure. It is not reported here
  // but after the save, via InterruptedAfterSignIn.
  const bool stopped = !synced.ok() && orvel::auth::Stopped(ctx);
  if (!synced.ok() && !stopped) {
    *opts.io.err << "同步业务上下文失败，已保留登录返回的 merchant/project id: " << synced.error().text() << "\n";
  }
  // Copied out because the change below works on the store it is handed, not on sel's.
  const std::string cloud = sel->ce.cloud;
  const std::string env_name = sel->ce.env_name;
  config::Env env;
  auto saved = opts.io.update_config(opts.flags.config, [&](config::Store& store) -> Status {
    cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(store, cloud, env_name);
    // Order matters: the token answer's merchant and project go in first, and the synced lists are
    // applied over them only when the sync succeeded. A failed sync therefore keeps the answer's
    // ids.
    PLATFORM_RETURN_IF_ERROR(
        ApplyLoginContext(store, cloud, env_name, ce.env, creds.initial_merchant_id, creds.initial_project_id));
    store.user = config::User{creds.user_id, creds.user_name};
    if (synced.ok()) PLATFORM_RETURN_IF_ERROR(ApplySyncAuthContext(store, cloud, env_name, ce.env, *synced));
    // Kept so the business context can be printed after the save.
    env = std::move(ce.env);
    return platform::OkStatus();
  });
  // A failed save is returned in preference to the stop.
  if (!saved.ok()) return saved.error();
  if (stopped) return orvel::auth::InterruptedAfterSignIn();

  out << "登录成功，Cloud: " << Shown(cloud) << ", Env: " << Shown(env_name) << "\n";
  // The user line is left out when the saved name is empty.
  if (!saved->user.name.empty()) out << "当前用户: " << Shown(saved->user.name) << "\n";
  PrintCurrentBusinessContext(out, &env);
  out << "Access token 过期时间: " << creds.access_token_expiry.FormatSeconds() << "\n";
  return platform::OkStatus();
}

// Status only reads. It makes a client to load tokens but sends no request and writes no config.
Status RunStatus(const StatusOptions& opts) {
  auto sel = Select(opts.io, opts.flags);
  if (!sel.ok()) return sel.error();
  auto client = opts.io.make_client(sel->config);
  if (!client.ok()) return client.error();
  std::ostream& out = *opts.io.out;
  // Every signed-out report ends with the current cloud and environment. why, when not empty, ends
  // in its own newline.
  auto signed_out = [&](std::string_view why) {
    out << "未登录\n" << why << "当前 cloud: " << Shown(sel->ce.cloud) << ", env: " << Shown(sel->ce.env_name) << "\n";
    return platform::OkStatus();
  };
  auto creds = client->tokens().Load();
  if (!creds.ok()) {
    // Only a missing entry counts as signed out; any other load error is returned as is.
    if (!orvel::auth::IsCredentialsNotFound(creds.error())) return creds.error();
    return signed_out("");
  }
  // A session every command would refuse without a new sign-in is no
  // sign-in, whatever its stored expiry says.
  switch (client->tokens().StateOf(*creds)) {
    case orvel::auth::SessionState::kUsable: break;
    case orvel::auth::SessionState::kRenewalRefused:
      return signed_out(orvel::auth::ErrRenewalRefused().text() + "，请执行 auth login 重新登录\n");
    case orvel::auth::SessionState::kExpired:
      return signed_out("登录已失效：access token 已于 " + creds->access_token_expiry.FormatSeconds() +
                        " 过期且无法续期，请执行 auth login 重新登录\n");
  }
  out << "已登录\n";
  // The name in config.json wins over the one stored with the credentials, and both are trimmed. "
  // bob " in auth.json alone prints as bob.
  std::string user(platform::text::TrimSpace(sel->store.user.name));
  if (user.empty()) user = std::string(platform::text::TrimSpace(creds->user_name));
  if (!user.empty()) out << "当前用户: " << Shown(user) << "\n";
  out << "Cloud: " << Shown(sel->ce.cloud) << ", Env: " << Shown(sel->ce.env_name) << "\n"
      << "Access token 过期时间: " << creds->access_token_expiry.FormatSeconds() << "\n";
  PrintCurrentBusinessContext(out, &sel->ce.env);
  return platform::OkStatus();
}

Status RunLogout(const Context& ctx, const LogoutOptions& opts) {
  auto sel = Select(opts.io, opts.flags);
  if (!sel.ok()) return sel.error();
  auto client = opts.io.make_client(sel->config);
  if (!client.ok()) return client.error();
  auto done = orvel::auth::AccountApi(*client).Logout(ctx);
  // A logout that fails because no credentials are stored is not an error: it prints a notice and
  // succeeds.
  if (!done.ok()) {
    if (!orvel::auth::IsCredentialsNotFound(done.error())) return done.error();
    *opts.io.out << "未找到本地凭证\n";
    return platform::OkStatus();
  }
  *opts.io.out << "本地凭证已删除\n";
  return platform::OkStatus();
}

Status RunRefresh(const Context& ctx, const RefreshOptions& opts) {
  auto sel = Select(opts.io, opts.flags);
  if (!sel.ok()) return sel.error();
  auto client = opts.io.make_client(sel->config);
  if (!client.ok()) return client.error();
  // The session is checked before any request, so a missing or refused session fails without
  // contacting the platform.
  PLATFORM_RETURN_IF_ERROR(cli_context::RequireSignedIn(*client));
  // Fetched before update_config; a failed sync returns before anything is saved.
  auto synced = orvel::auth::AccountApi(*client).SyncContext(ctx);
  if (!synced.ok()) return synced.error();
  const std::string cloud = sel->ce.cloud;
  const std::string env_name = sel->ce.env_name;
  auto saved = opts.io.update_config(opts.flags.config, [&](config::Store& store) {
    cli_context::CloudEnv ce = cli_context::EnsureCloudEnv(store, cloud, env_name);
    return ApplySyncAuthContext(store, cloud, env_name, ce.env, *synced);
  });
  if (!saved.ok()) return saved.error();
  *opts.io.out << "Context refreshed for cloud=" << Shown(cloud) << " env=" << Shown(env_name) << ".\n";
  return platform::OkStatus();
}

namespace {

// A command that runs `run` with the shared cloud/env flags and the real
// factory.
template <typename Options, typename Run>
std::unique_ptr<Command> MakeCloudEnvCommand(const std::shared_ptr<CloudEnvFlags>& flags, const char* use,
                                             const char* help, Run run) {
  // flags is read through the shared pointer when the command runs, not when it is built, so
  // values set by parsing are the ones used.
  auto cmd = std::make_unique<Command>(
      Command::Spec{.use = use, .short_help = help, .long_help = help, .run = [flags, run](Command& c, const Args&) {
                      Options opts{.io = cli_context::MakeFactory(c.Out(), c.Err()), .flags = *flags};
                      return run(c.Context(), opts);
                    }});
  AddCloudEnvFlags(*cmd, *flags);
  return cmd;
}

}  // namespace

std::unique_ptr<Command> MakeLoginCommand(const std::shared_ptr<CloudEnvFlags>& flags) {
  // listen-host and no-browser land in the shared opts. Each run copies them and takes the cloud
  // and env values from the shared flags.
  auto opts = std::make_shared<LoginOptions>();
  auto cmd = std::make_unique<Command>(Command::Spec{.use = "login",
                                                     .short_help = "发起登录认证",
                                                     .long_help = "唤起浏览器进行登录认证",
                                                     .run = [opts, flags](Command& c, const Args&) {
                                                       LoginOptions run = *opts;
                                                       run.io = cli_context::MakeFactory(c.Out(), c.Err());
                                                       run.flags = *flags;
                                                       return RunLogin(c.Context(), run);
                                                     }});
  AddCloudEnvFlags(*cmd, *flags);
  cmd->Flags().String("listen-host", &opts->listen_host, "127.0.0.1", "本地回调监听地址。不建议设置！");
  cmd->Flags().Bool("no-browser", &opts->no_browser, false, "打印登录地址，不打开浏览器。debug用！");
  return cmd;
}

std::unique_ptr<Command> MakeStatusCommand(const std::shared_ptr<CloudEnvFlags>& flags) {
  // Status needs no cancel context, so the adapter drops it.
  return MakeCloudEnvCommand<StatusOptions>(flags, "status", "检查登录状态",
                                            [](const Context&, const StatusOptions& o) { return RunStatus(o); });
}

std::unique_ptr<Command> MakeLogoutCommand(const std::shared_ptr<CloudEnvFlags>& flags) {
  return MakeCloudEnvCommand<LogoutOptions>(flags, "logout", "退出登录删除本地凭证", RunLogout);
}

std::unique_ptr<Command> MakeRefreshCommand(const std::shared_ptr<CloudEnvFlags>& flags) {
  return MakeCloudEnvCommand<RefreshOptions>(flags, "refresh", "强制刷新登录状态", RunRefresh);
}

}  // namespace orvel::commands::auth
