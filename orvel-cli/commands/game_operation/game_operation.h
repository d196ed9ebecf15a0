// -----------------------------------------------------------------------------
// File: game_operation.h
// -----------------------------------------------------------------------------
//
// The `game_operation` command group (persistent --project): `api_list`
// (alias update) shows the project's abilities as JSON, Markdown or JSON
// lines; `call_func` (alias open_api) calls one by code with exact JSON
// parameters; `update_skill` caches the list in game_operation.json and
// writes the "# 已知能力" section of an installed skill.
//
// Example:
//
//   commands::game_operation::AddGameOperationCommand(*root);
//
//   CallFuncOptions opts{.io = factory, .code = "query_role", .params = R"({"role_id":123})"};
//   platform::Status st = RunCallFunc(ctx, opts);
//
// Run functions write only to the factory's streams.

#ifndef ORVEL_CLI_COMMANDS_GAME_OPERATION_GAME_OPERATION_H_
#define ORVEL_CLI_COMMANDS_GAME_OPERATION_GAME_OPERATION_H_

#include <functional>
#include <string>

#include "orvel-cli/cli_context/factory.h"
#include "orvel-cli/command/command.h"
#include "orvel-cli/exact_json/exact_json.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::game_operation {

struct ApiListOptions {
  cli_context::Factory io{};
  std::string project{};
  bool md = false;
  bool jsonl = false;
};

struct CallFuncOptions {
  cli_context::Factory io{};
  std::string project{};
  std::string code{};
  std::string params = "{}";
  int page = 0;
  int limit = 20;
};

struct UpdateSkillOptions {
  cli_context::Factory io{};
  std::string project{};
  std::string ai{};
  bool global = false;
  // Unset: the user's home and the working directory.
  std::function<platform::Result<std::string>()> home_dir{};
  std::function<platform::Result<std::string>()> work_dir{};
  std::string cache_path{};  // "" means ~/.orvel-cli/game_operation.json
};

platform::Status RunApiList(const platform::cancel::Context& ctx, const ApiListOptions& opts);
platform::Status RunCallFunc(const platform::cancel::Context& ctx, const CallFuncOptions& opts);
// Saves the ability list in the cache, then writes the "# 已知能力" section,
// masked against every token the process knows, into the installed skill's
// game_operation/SKILL.md; a skill folder on the way that is a link fails it
// (skill/link_walk.h).
platform::Status RunUpdateSkill(const platform::cancel::Context& ctx, const UpdateSkillOptions& opts);

// The first JSON value of `text` as an object whose numbers keep their
// digits; blank and null give an empty object. Error: "解析 --params 失败: ...".
platform::Result<exact_json::Document> ParseCallFuncParams(std::string_view text);

// Attaches `game_operation` below `root`.
void AddGameOperationCommand(command::Command& root);

}  // namespace orvel::commands::game_operation

#endif  // ORVEL_CLI_COMMANDS_GAME_OPERATION_GAME_OPERATION_H_
