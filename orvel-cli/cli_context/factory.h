// -----------------------------------------------------------------------------
// File: factory.h
// -----------------------------------------------------------------------------
//
// What a command's run function is given instead of reaching for the
// process's streams, config.json and the network itself: its output and error
// streams, the loader and updater of config.json, and the factory of
// authorised clients. Commands build the real one from their Command; tests
// build one over string streams, an in-memory store and a client whose
// auth.json lives in a temporary folder, and call the run function directly.
//
// Example:
//
//   struct StatusOptions { cli_context::Factory io; std::string cloud; };
//   platform::Status RunStatus(const StatusOptions& opts) {
//     auto store = opts.io.load_config("");
//     ...
//     *opts.io.out << "已登录\n";
//   }
//   // in the command's constructor:
//   .run = [](Command& c, const Args&) { return RunStatus({MakeFactory(c.Out(), c.Err())}); }
//
// A Factory is a bundle of handles; it owns none of the streams.

#ifndef ORVEL_CLI_CLI_CONTEXT_FACTORY_H_
#define ORVEL_CLI_CLI_CONTEXT_FACTORY_H_

#include <functional>
#include <iosfwd>
#include <string_view>

#include "orvel-cli/auth/authorized_client.h"
#include "orvel-cli/config/store.h"
#include "platform/result.h"

namespace orvel::cli_context {

struct Factory {
  using ConfigChange = std::function<platform::Status(config::Store&)>;

  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  int in_fd = 0;  // where typed answers are read from
  // Reads config.json (`config_flag` is --config; "" means the default path).
  std::function<platform::Result<config::Store>(std::string_view config_flag)> load_config{};
  // Reads, changes and writes config.json under its lock; returns the store
  // as saved. A failed change writes nothing.
  std::function<platform::Result<config::Store>(std::string_view config_flag, const ConfigChange& change)>
      update_config{};
  // The authorised client of a cloud and environment (nothing is sent).
  std::function<platform::Result<orvel::auth::AuthorizedClient>(const orvel::auth::Config& config)> make_client{};
};

// The real bundle: `out` and `err` (which must outlive it), standard input,
// LoadCLIConfig, UpdateCLIConfig and MakeAuthorizedClient.
Factory MakeFactory(std::ostream& out, std::ostream& err);

}  // namespace orvel::cli_context

#endif  // ORVEL_CLI_CLI_CONTEXT_FACTORY_H_
