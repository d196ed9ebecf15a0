// -----------------------------------------------------------------------------
// File: commands.h
// -----------------------------------------------------------------------------
//
// Constructors of the `auth` commands (each binds its flags into its own
// options and returns the command) and the flag set they share. Used by
// AddAuthCommand; kept apart so that each command's file holds its own run
// function.

#ifndef ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_

#include <memory>
#include <string>

#include "orvel-cli/command/command.h"

namespace orvel::commands::auth {

// --config, --cloud and --env of login, status, logout and refresh.
struct CloudEnvFlags {
  std::string config;
  std::string cloud;
  std::string env;
};

// Declares the three flags on `cmd`, bound to `flags` (reset to empty).
void AddCloudEnvFlags(command::Command& cmd, CloudEnvFlags& flags);

std::unique_ptr<command::Command> MakeLoginCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<command::Command> MakeStatusCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<command::Command> MakeLogoutCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<command::Command> MakeRefreshCommand(std::shared_ptr<CloudEnvFlags> flags);
std::unique_ptr<command::Command> MakeSwitchCommand();
std::unique_ptr<command::Command> MakeListMerchantCommand();
std::unique_ptr<command::Command> MakeListPlatformCommand();
std::unique_ptr<command::Command> MakeListProjectCommand();

}  // namespace orvel::commands::auth

#endif  // ORVEL_CLI_COMMANDS_AUTH_COMMANDS_H_
