// -----------------------------------------------------------------------------
// File: big_data.h
// -----------------------------------------------------------------------------
//
// The `big_data` command group: cached dashboard and chart lists, CDN data
// downloads, user look-ups, custom SQL export and report queries of the
// current project, for people and coding agents alike.
//
// Example:
//
//   auto root = std::make_unique<Command>(...);
//   commands::big_data::AddBigDataCommand(*root);   // orvel-cli big_data ...
//
// Each command keeps its flags in an options record and runs through a run
// function of its own file (list_commands.h, download_commands.h, ...), which
// tests call directly with a fake CommandEnv.

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_BIG_DATA_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_BIG_DATA_H_

#include "orvel-cli/command/command.h"
#include "orvel-cli/commands/big_data/command_env.h"

namespace orvel::commands::big_data {

// Attaches `big_data` and its commands below `root`; they run with `env`
// (its I/O bundle is made from the command's streams at run time).
void AddBigDataCommand(command::Command& root, CommandEnv env = MakeDefaultCommandEnv());

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_BIG_DATA_H_
