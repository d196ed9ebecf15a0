// -----------------------------------------------------------------------------
// File: command_env.h
// -----------------------------------------------------------------------------
//
// What every big_data command gets from outside, injected so that its run
// function can be called by tests with fakes: the I/O streams, config.json
// loader and client factory, the client loader built on them, the CDN
// downloader, the clock and the cache path.
//
// Example:
//
//   CommandEnv env = MakeDefaultCommandEnv();   // the real ones
//   env.io = cli_context::MakeFactory(std::cout, std::cerr);
//   ChartDataOptions options{.env = env, .id = 42};
//   platform::Status st = RunChartData(ctx, options);

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_COMMAND_ENV_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_COMMAND_ENV_H_

#include <iosfwd>
#include <memory>
#include <string>

#include "orvel-cli/big_data/cdn_download.h"
#include "orvel-cli/big_data/clock.h"
#include "orvel-cli/commands/big_data/loader.h"

namespace orvel::commands::big_data {

struct CommandEnv {
  cli_context::Factory io{};  // streams, config.json and authorised clients
  ClientLoader load_client{};
  std::shared_ptr<const orvel::big_data::CdnDownloader> cdn{};
  orvel::big_data::Clock now{};
  std::string cache_path{};  // "" means ~/.orvel-cli/big_data.json
  std::string project{};     // the group's --project

  std::ostream& Out() const { return *io.out; }
  platform::Result<LoadedClient> Load() const { return load_client(io, project); }
};

CommandEnv MakeDefaultCommandEnv();

// The time zone of the data requests: the flag when not 0, else the
// environment's, else 8.
int DataTimeZone(int flag, const config::Env& env);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_COMMAND_ENV_H_
