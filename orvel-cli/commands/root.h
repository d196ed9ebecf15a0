// -----------------------------------------------------------------------------
// File: root.h
// -----------------------------------------------------------------------------
//
// The orvel-cli command tree and the process entry. MakeRootCommand builds the
// root ("orvel-cli", persistent --debug, the pre-run hook that switches
// response dumps and prints the context banner) and attaches every command
// group, one registration call per group:
//
//   auth::AddAuthCommand(*root);
//   AddVersionCommand(*root);
//   AddHelpCommand(*root);
//
// A new group lives in its own folder under commands/ and adds one such call.
//
// Example:
//
//   int main(int argc, char** argv) { return orvel::commands::Execute(argc, argv); }

#ifndef ORVEL_CLI_COMMANDS_ROOT_H_
#define ORVEL_CLI_COMMANDS_ROOT_H_

#include <iosfwd>
#include <memory>

#include "orvel-cli/command/command.h"

namespace orvel::commands {

// The whole tree, ready to Execute. The returned root owns every command and
// the variables their flags are bound to.
std::unique_ptr<command::Command> MakeRootCommand();

struct VersionOptions {
  std::ostream* out = nullptr;
};
// "Version: ..\nBuildTime: ..\nGitRev: ..\n": the texts stamped into the build.
platform::Status RunVersion(const VersionOptions& opts);

struct HelpOptions {
  std::ostream* out = nullptr;
  command::Command* root = nullptr;  // the tree whose help is shown
};
// The help of the root (no argument) or of the top-level command named by
// `args` (its lookup error otherwise).
platform::Status RunHelp(const HelpOptions& opts, const command::Args& args);

// `version`: RunVersion on the command's output.
void AddVersionCommand(command::Command& root);
// `help [command]`: RunHelp on the command's output.
void AddHelpCommand(command::Command& root);

// Runs one command for the process arguments on a context that the first
// Ctrl-C or SIGTERM cancels, with standard output and standard error masked
// against every token of auth.json and every one received meanwhile
// (auth/masked_output.h). Returns the exit status: 1 when the command failed
// (the error has been printed, code first: failure_report.h), else 0. When
// standard output's reader has gone (`orvel-cli ... | head -1`), the command
// is stopped (its context cancelled), prints no error, and once everything it
// started has ended the process ends by SIGPIPE, as a pipe's writer does
// (status 141 in a shell): Execute does not return then. A command that a
// Ctrl-C or SIGTERM stopped says so ([CMD_INTERRUPTED], or the sign-in's
// [AUTH_LOGIN_INTERRUPTED]) and returns 1 like any failure; one that finished
// in spite of it ends as it finished.
int Execute(int argc, char** argv);

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_ROOT_H_
