// -----------------------------------------------------------------------------
// File: skill.h
// -----------------------------------------------------------------------------
//
// The `skill` command group: install, uninstall and list the embedded skill
// bundle for coding-agent tools, and print the desktop host's plugin
// manifest. Each command keeps its flags and dependencies in an options
// record and does its work in a run function that tests call directly.
//
// Example:
//
//   commands::skill::AddSkillCommand(*root);   // orvel-cli skill ...
//
//   std::ostringstream out;
//   skill::InstallOptions opts{.io = {.out = &out, .home_dir = FakeHome, .work_dir = FakeCwd}, .ai = "all"};
//   platform::Status st = skill::RunInstall(opts);
//
// Run functions write only to the given stream; the tree is built and run on
// one thread.

#ifndef ORVEL_CLI_COMMANDS_SKILL_SKILL_H_
#define ORVEL_CLI_COMMANDS_SKILL_SKILL_H_

#include <functional>
#include <iosfwd>
#include <string>

#include "orvel-cli/command/command.h"
#include "platform/result.h"

namespace orvel::commands::skill {

// Where skills go and where output goes; unset directory functions mean the
// user's home and the working directory.
struct SkillIO {
  std::ostream* out = nullptr;
  std::function<platform::Result<std::string>()> home_dir{};
  std::function<platform::Result<std::string>()> work_dir{};
};

struct InstallOptions {
  SkillIO io{};
  std::string ai = "codex";
  bool global = false;
};

struct ListOptions {
  SkillIO io{};
  bool global = false;
};

struct PluginOptions {
  std::ostream* out = nullptr;
  const command::Command* root = nullptr;  // the tree to describe
  bool compact = false;
};

// "Installed orvel-cli skill (<where>):", one "  + <type> <dir>" line per
// tool, an empty line and the restart hint. A tool that could not be
// installed is "  ! <type> <dir>" with its coded error on the next line,
// the others are installed all the same, and the command fails with the
// first such error ("install <type>: <cause>"); when the only tool asked
// for fails, that error is all.
platform::Status RunInstall(const InstallOptions& opts);
// "Uninstalled orvel-cli skill (<where>):" and "  - <type> <dir>" per tool
// (a blank mark where nothing was installed). A tool that could not be
// uninstalled is told and fails the command as in RunInstall ("uninstall
// <type>: <cause>"), the others removed all the same.
platform::Status RunUninstall(const InstallOptions& opts);
// One status block for the project (unless --global) and one for the home,
// every tool in each. A tool whose folder is refused (a link where none is
// followed, a way install cannot make) is "refused", one whose folder cannot
// be looked at (a link that loops) "unknown", each with its coded error and
// way forward on the next line; the listing still succeeds.
platform::Status RunList(const ListOptions& opts);
// The plugin manifest of the tree.
platform::Status RunPlugin(const PluginOptions& opts);

// Attaches `skill` with install, uninstall (alias remove), list and plugin.
void AddSkillCommand(command::Command& root);

}  // namespace orvel::commands::skill

#endif  // ORVEL_CLI_COMMANDS_SKILL_SKILL_H_
