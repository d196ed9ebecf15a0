// -----------------------------------------------------------------------------
// File: update_skill.h
// -----------------------------------------------------------------------------
//
// `big_data update_skill`: fetches the current project's dashboard and chart
// lists and rewrites the "# 已知数据" sections of the installed chart-data
// and dashboard-data skills of one agent tool, so that a coding agent looks
// ids up instead of guessing them. The lists come from the big-data group's
// project fetch, handed in as a function, so this command knows nothing of
// the analytics client.
//
// Example (in the big_data group's set-up):
//
//   known_data::AddBigDataUpdateSkillCommand(big_data, [](const platform::cancel::Context& ctx, const Command& cmd) {
//     return FetchForSkill(ctx, cmd);   // lists and where they belong
//   });
//
// The run function writes only to its stream.

#ifndef ORVEL_CLI_COMMANDS_KNOWN_DATA_UPDATE_SKILL_H_
#define ORVEL_CLI_COMMANDS_KNOWN_DATA_UPDATE_SKILL_H_

#include <functional>
#include <iosfwd>
#include <string>

#include "orvel-cli/command/command.h"
#include "orvel-cli/skill/known_section.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::known_data {

// The lists of the current project and where they belong.
struct KnownDataFetch {
  skill::RenderContext context;
  skill::KnownDataLists lists;
};

using FetchKnownData =
    std::function<platform::Result<KnownDataFetch>(const platform::cancel::Context& ctx, const command::Command& cmd)>;

struct UpdateSkillOptions {
  std::ostream* out = nullptr;
  std::string ai{};
  bool global = false;
  // Fetches the lists (network work happens before any file is looked for).
  std::function<platform::Result<KnownDataFetch>(const platform::cancel::Context&)> fetch{};
  // Unset: the user's home and the working directory.
  std::function<platform::Result<std::string>()> home_dir{};
  std::function<platform::Result<std::string>()> work_dir{};
};

// Checks --ai ("--ai 必填"; "all" is "--ai 不支持 all，请指定具体 AI assistant"),
// fetches, finds the installed skill, rewrites chart-data then
// dashboard-data, and prints "location: local|global" and one
// "updated_skill: <path>" per file. The sections are masked against every
// token the process knows (auth/output_secrets.h) before they are written;
// a skill folder that is a link where none is followed fails the command
// with the coded refusal (skill/install_site.h) before any file is written.
platform::Status RunBigDataUpdateSkill(const platform::cancel::Context& ctx, const UpdateSkillOptions& opts);

// Declares `update_skill` (--ai, --global) below the `big_data` group.
void AddBigDataUpdateSkillCommand(command::Command& big_data, FetchKnownData fetch);

}  // namespace orvel::commands::known_data

#endif  // ORVEL_CLI_COMMANDS_KNOWN_DATA_UPDATE_SKILL_H_
