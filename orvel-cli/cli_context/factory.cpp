/*
 * Builds the production Factory: pointers to the given streams, answers read from file descriptor
 * 0, and config and client calls forwarded to LoadCLIConfig, UpdateCLIConfig and
 * MakeAuthorizedClient.
 */
#include "orvel-cli/cli_context/factory.h"

#include "orvel-cli/cli_context/context.h"

namespace orvel::cli_context {

Factory MakeFactory(std::ostream& out, std::ostream& err) {
  Factory f;
  f.out = &out;
  f.err = &err;
  f.in_fd = 0;
  f.load_config = [](std::string_view flag) { return LoadCLIConfig(flag); };
  f.update_config = [](std::string_view flag, const Factory::ConfigChange& change) {
    return UpdateCLIConfig(flag, change);
  };
  f.make_client = [](const orvel::auth::Config& config) { return orvel::auth::MakeAuthorizedClient(config); };
  return f;
}

}  // namespace orvel::cli_context
