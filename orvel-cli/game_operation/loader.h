// -----------------------------------------------------------------------------
// File: loader.h
// -----------------------------------------------------------------------------
//
// Turns config.json and the stored sign-in into a ready game-operation
// client for the current cloud, environment and merchant, and the project
// chosen by --project (an id or a name) or else the current one. No request
// is made here; a signed-out user fails before anything else is checked.
//
// Example:
//
//   auto loaded = game_operation::LoadClient(factory, project_flag);
//   if (!loaded.ok()) return loaded.error();   // "未登录或凭证无效，请先执行 auth login: ..."
//   auto list = loaded->client.ListOpenAPIs(ctx, {5, 6});
//
// Reads files only; thread-safe as far as the factory is.

#ifndef ORVEL_CLI_GAME_OPERATION_LOADER_H_
#define ORVEL_CLI_GAME_OPERATION_LOADER_H_

#include <string>
#include <string_view>

#include "orvel-cli/cli_context/factory.h"
#include "orvel-cli/config/store.h"
#include "orvel-cli/game_operation/client.h"
#include "orvel-cli/skill/known_section.h"

namespace orvel::game_operation {

struct LoadedClient {
  Client client;
  config::Env env;
  std::string env_name;
  std::string cloud;
  std::string merchant_id;
  std::string project_id;
  // Where the data belongs, with the names config.json knows.
  skill::RenderContext context;
};

// Errors: "未登录或凭证无效，请先执行 auth login: <cause>";
// [CFG_MERCHANT_NOT_SELECTED]; the merchant-not-found error; the errors of
// project resolution; "[CFG_PROJECT_NOT_SELECTED] ...；可执行 auth list_project
// 查看项目，或用 --project <id|名称> 临时指定".
platform::Result<LoadedClient> LoadClient(const cli_context::Factory& io, std::string_view project_flag);

}  // namespace orvel::game_operation

#endif  // ORVEL_CLI_GAME_OPERATION_LOADER_H_
