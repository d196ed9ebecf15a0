// -----------------------------------------------------------------------------
// File: commands.h
// -----------------------------------------------------------------------------
//
// Constructors of the `auth` commands (each binds its flags into its own
// options and returns the command) and the flag set they share. Used by
// AddAuthCommand; kept apart so that each command's file holds its own run
// function.

#ifndef ORVEL_CLI_CMD_ACCOUNT_COMMANDS_H_
#define ORVEL_CLI_CMD_ACCOUNT_COMMANDS_H_

#include <memory>
#include <string>

#include "orvel-cli/internal/command/command.h"

namespace orvel::cmd::account {

// --config, --cloud and --env of login, status, logout and refresh.
struct CloudEnvFlags {
  std::string config;
  std::string cloud;
  std::string env;
};

// Declares the three flags on `cmd`, bound to `flags` (reset to empty).
void AddCloudEnvFlags(internal::command::Command& cmd, CloudEnvFlags& flags);

std::unique_ptr<internal::command::Command> NewLoginCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<internal::command::Command> NewStatusCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<internal::command::Command> NewLogoutCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<internal::command::Command> NewRefreshCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<internal::command::Command> NewSwitchCommand();
std::unique_ptr<internal::command::Command> NewListMerchantCommand();
std::unique_ptr<internal::command::Command> NewListPlatformCommand();
std::unique_ptr<internal::command::Command> NewListProjectCommand();

}  // namespace orvel::cmd::account

#endif  // ORVEL_CLI_CMD_ACCOUNT_COMMANDS_H_
