// -----------------------------------------------------------------------------
// File: banner.h
// -----------------------------------------------------------------------------
//
// The context banner printed ahead of the data commands, so that people and
// agents see which cloud, environment, merchant and project a command works
// on:
//
//   Cloud:    aws
//   Env:      prod (console.orvel-aws.example)
//   Merchant: Shop (4)
//   Project:  Game (34)
//
// Example:
//
//   if (!ShouldSkipContextPrint(cmd)) PLATFORM_RETURN_IF_ERROR(PrintCurrentContext(cmd.Out(), path, project));

#ifndef ORVEL_CLI_COMMANDS_BANNER_H_
#define ORVEL_CLI_COMMANDS_BANNER_H_

#include <iosfwd>
#include <string>
#include <string_view>

#include "orvel-cli/command/command.h"
#include "platform/result.h"

namespace orvel::commands {

// True for commands that never show the banner: help, version and the auth,
// skill, path, doc and support groups (and everything below them), and any
// command asked for its help.
bool ShouldSkipContextPrint(const command::Command& cmd);

// Writes the banner for the store at `config_path` and the command's
// --project (`project_flag`, "" when it has none or it is blank): the
// merchant and project are the ones the command's client loader takes
// (cli_context::SelectedMerchantID, SelectedProjectID), so the banner names
// the project whose data follows. A --project that does not resolve shows
// "Project:  (未选择)": the command then fails with the resolution's error.
// The store's load error is returned unchanged and then nothing is written.
// The text is a promise to the people and agents who read it: its labels,
// padding and "(未选择)" stay exactly as they are.
platform::Status PrintCurrentContext(std::ostream& out, const std::string& config_path, std::string_view project_flag);

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_BANNER_H_
