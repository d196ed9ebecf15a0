// -----------------------------------------------------------------------------
// File: loader.h
// -----------------------------------------------------------------------------
//
// Turns the stored configuration and sign-in into a ready analytics client
// for the current cloud, environment, merchant and project (or the project
// given by --project). Nothing is sent: the token is checked on the first
// request.
//
// Example:
//
//   auto loaded = LoadBigDataClient(io, options.project);
//   if (!loaded.ok()) return loaded.error();
//   loaded->client->GetMetadataSchema(ctx);
//
// Errors: config.json load errors; "未登录或凭证无效，请先执行 auth login: <cause>";
// [CFG_MERCHANT_NOT_SELECTED]; the merchant-not-found error; the project
// resolution errors; "[CFG_PROJECT_NOT_SELECTED] ...；可执行 auth list_project
// 查看项目，或用 --project <id|名称> 临时指定".

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_LOADER_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_LOADER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/big_data/client.h"
#include "orvel-cli/cli_context/factory.h"
#include "orvel-cli/config/store.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

struct LoadedClient {
  std::shared_ptr<orvel::big_data::Client> client{};
  config::Env env;  // the environment record, normalised (time_zone 0 is 8)
  std::string env_name{};
  std::string cloud{};
  std::string merchant{};  // id
  std::string project{};   // id
};

// How commands get their client; tests hand in fakes.
using ClientLoader =
    std::function<platform::Result<LoadedClient>(const cli_context::Factory& io, std::string_view project_flag)>;

// The loader on the default config.json (io.load_config) and the clients of
// io.make_client.
platform::Result<LoadedClient> LoadBigDataClient(const cli_context::Factory& io, std::string_view project_flag);

// The authorised client seen through the analytics client's interface.
std::shared_ptr<orvel::big_data::DataPoster> MakeClientPoster(orvel::auth::AuthorizedClient client);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_LOADER_H_
