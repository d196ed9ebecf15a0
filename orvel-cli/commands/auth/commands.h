// -----------------------------------------------------------------------------
// File: commands.h
// -----------------------------------------------------------------------------
//
// The `auth` commands, one options struct and one run function each. The
// options hold the parsed flags and a cli_context::Factory (output and error
// streams, config.json, the client factory); the run function holds all the
// logic, so tests call it directly with fakes. The constructors declare a
// command, bind its flags and call the run function with the real factory.
//
// Example (a test):
//
//   StatusOptions opts{.io = fake_factory, .flags = {.cloud = "aws", .env = "e2e"}};
//   ASSERT_TRUE(RunStatus(opts).ok());
//   EXPECT_EQ(out.str(), "未登录\n当前 cloud: aws, env: e2e\n");
//
// Commands that change config.json fetch what they need from the platform
// first and then change the file in one locked read-modify-write
// (Factory::update_config), so a long sign-in never holds the lock.

#ifndef ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "orvel-cli/cli_context/factory.h"
#include "orvel-cli/command/command.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::auth {

// --config, --cloud and --env of login, status, logout and refresh.
struct CloudEnvFlags {
  std::string config{};
  std::string cloud{};
  std::string env{};
};

// Declares the three flags on `cmd`, bound to `flags` (reset to empty).
void AddCloudEnvFlags(command::Command& cmd, CloudEnvFlags& flags);

struct LoginOptions {
  cli_context::Factory io{};
  CloudEnvFlags flags{};
  std::string listen_host = "127.0.0.1";
  bool no_browser = false;
  // Opens the sign-in page; unset means the system's browser.
  std::function<platform::Status(const std::string& url)> open_browser{};
  std::chrono::nanoseconds wait = std::chrono::seconds(120);       // before the typed fallback
  std::chrono::nanoseconds limit = std::chrono::minutes(10);       // the whole sign-in
  std::chrono::nanoseconds poll_second = std::chrono::seconds(1);  // unit of the device poll interval
};
// Signs in, selects the answer's merchant and project, syncs the platform's
// lists (a failure is only warned about) and saves config.json.
platform::Status RunLogin(const platform::cancel::Context& ctx, const LoginOptions& opts);

struct StatusOptions {
  cli_context::Factory io{};
  CloudEnvFlags flags{};
};
// Shows the stored sign-in; sends nothing and writes nothing. A session that
// can no longer be used without a new sign-in (its renewal was refused, or
// it expired without a refresh token) is shown as signed out, with the reason.
platform::Status RunStatus(const StatusOptions& opts);

struct LogoutOptions {
  cli_context::Factory io{};
  CloudEnvFlags flags{};
};
// Revokes the session and removes its entry of auth.json.
platform::Status RunLogout(const platform::cancel::Context& ctx, const LogoutOptions& opts);

struct RefreshOptions {
  cli_context::Factory io{};
  CloudEnvFlags flags{};
};
// Syncs the merchant and project lists into config.json (signed-in only).
platform::Status RunRefresh(const platform::cancel::Context& ctx, const RefreshOptions& opts);

struct SwitchOptions {
  cli_context::Factory io{};
  std::string merchant{};
  std::string project{};
};
// Selects a cached merchant and project; sends nothing.
platform::Status RunSwitch(const SwitchOptions& opts);

struct ListOptions {
  cli_context::Factory io{};
};
platform::Status RunListMerchant(const platform::cancel::Context& ctx, const ListOptions& opts);
platform::Status RunListPlatform(const platform::cancel::Context& ctx, const ListOptions& opts);
platform::Status RunListProject(const platform::cancel::Context& ctx, const ListOptions& opts);

std::unique_ptr<command::Command> MakeLoginCommand(const std::shared_ptr<CloudEnvFlags>& flags);
std::unique_ptr<command::Command> MakeStatusCommand(const std::shared_ptr<CloudEnvFlags>& flags);
std::unique_ptr<command::Command> MakeLogoutCommand(const std::shared_ptr<CloudEnvFlags>& flags);
std::unique_ptr<command::Command> MakeRefreshCommand(const std::shared_ptr<CloudEnvFlags>& flags);
std::unique_ptr<command::Command> MakeSwitchCommand();
std::unique_ptr<command::Command> MakeListMerchantCommand();
std::unique_ptr<command::Command> MakeListPlatformCommand();
std::unique_ptr<command::Command> MakeListProjectCommand();

}  // namespace orvel::commands::auth

#endif  // ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_
