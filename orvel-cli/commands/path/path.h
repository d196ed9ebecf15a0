// -----------------------------------------------------------------------------
// File: path.h
// -----------------------------------------------------------------------------
//
// The `path` command group: `path install` copies the running orvel-cli into
// a folder on the PATH, `path uninstall` (alias remove) takes it away again
// together with PATH blocks in the shell start-up files. The work is done by
// path_install; these commands print its outcome.
//
// Example:
//
//   commands::path::AddPathCommand(*root);
//
//   std::ostringstream out;
//   path::InstallOptions opts{.out = &out, .bin_dir = tmp, .executable = fake_binary};
//   platform::Status st = path::RunInstall(opts);
//
// Run functions write only to their stream.

#ifndef ORVEL_CLI_COMMANDS_PATH_PATH_H_
#define ORVEL_CLI_COMMANDS_PATH_PATH_H_

#include <iosfwd>
#include <string>

#include "orvel-cli/command/command.h"
#include "platform/result.h"

namespace orvel::commands::path {

struct InstallOptions {
  std::ostream* out = nullptr;
  std::string bin_dir{};
  bool force = false;
  bool no_modify_path = false;
  // Empty in the program: the running executable, the user's home, $SHELL.
  std::string executable{};
  std::string home{};
  std::string shell{};
};

struct UninstallOptions {
  std::ostream* out = nullptr;
  std::string bin_dir{};
  bool force = false;
  std::string home{};
  std::string shell{};
};

platform::Status RunInstall(const InstallOptions& opts);
platform::Status RunUninstall(const UninstallOptions& opts);

// Attaches `path` with install and uninstall.
void AddPathCommand(command::Command& root);

}  // namespace orvel::commands::path

#endif  // ORVEL_CLI_COMMANDS_PATH_PATH_H_
