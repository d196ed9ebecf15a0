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
//   cmd::account::AddAuthCommand(*root);     // orvel-cli auth ...
//
// The commands write to the command's output and error streams and run on
// the command's context (Ctrl-C ends a sign-in that waits).

#ifndef ORVEL_CLI_CMD_ACCOUNT_ACCOUNT_H_
#define ORVEL_CLI_CMD_ACCOUNT_ACCOUNT_H_

#include "orvel-cli/internal/command/command.h"

namespace orvel::cmd::account {

// Attaches `auth` and its eight commands below `root`.
void AddAuthCommand(internal::command::Command& root);

}  // namespace orvel::cmd::account

#endif  // ORVEL_CLI_CMD_ACCOUNT_ACCOUNT_H_
