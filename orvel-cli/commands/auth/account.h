// -----------------------------------------------------------------------------
// File: account.h
// -----------------------------------------------------------------------------
//
// The `auth` command group: sign in and out, show the sign-in state, renew
// the session's context, and list and switch merchants and projects.
//
// Example:
//
//   auto root = std::make_unique<Command>(...);
//   commands::auth::AddAuthCommand(*root);     // orvel-cli auth ...
//
// The commands write to the command's output and error streams and run on
// the command's context (Ctrl-C ends a sign-in that waits).

#ifndef ORVEL_CLI_COMMANDS_AUTH_ACCOUNT_H_
#define ORVEL_CLI_COMMANDS_AUTH_ACCOUNT_H_

#include "orvel-cli/command/command.h"

namespace orvel::commands::auth {

// Attaches `auth` and its eight commands below `root`.
void AddAuthCommand(command::Command& root);

}  // namespace orvel::commands::auth

#endif  // ORVEL_CLI_COMMANDS_AUTH_ACCOUNT_H_
