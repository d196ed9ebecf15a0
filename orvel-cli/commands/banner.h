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
//   if (!ShouldSkipContextPrint(cmd)) PLATFORM_RETURN_IF_ERROR(PrintCurrentContext(cmd.Out(), path));

#ifndef ORVEL_CLI_COMMANDS_BANNER_H_
#define ORVEL_CLI_COMMANDS_BANNER_H_

#include <iosfwd>
#include <string>

#include "orvel-cli/command/command.h"
#include "platform/result.h"

namespace orvel::commands {

// True for commands that never show the banner: help, version and the auth,
// skill, path, doc and support groups (and everything below them), and any
// command asked for its help.
bool ShouldSkipContextPrint(const command::Command& cmd);

// Writes the banner for the store at `config_path`; the store's load error
// is returned unchanged and then nothing is written.
platform::Status PrintCurrentContext(std::ostream& out, const std::string& config_path);

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_BANNER_H_
