// -----------------------------------------------------------------------------
// File: auth_config.h
// -----------------------------------------------------------------------------
//
// What an authorised client of the data platform is built from: the base
// URLs, the client id, the credentials key that names its entry of
// auth.json, the headers of every authorised request and the time limit of
// one exchange. cli_context::AuthConfigForEnv fills it for a cloud and
// environment; MakeAuthorizedClient (authorized_client.h) checks it.
//
// Example:
//
//   Config config;
//   config.api_base_url = "https://h/api";
//   config.client_id = "orvel-cli";
//   config.creds_key = "aws:prod";
//   CredsKeyOf(config);              // "aws:prod"
//   ApiUrlOf(config, "/x");          // "https://h/api/x"
//
// Plain values and pure functions; thread-safe.

#ifndef ORVEL_CLI_AUTH_AUTH_CONFIG_H_
#define ORVEL_CLI_AUTH_AUTH_CONFIG_H_

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orvel::auth {

struct Config {
  std::string api_base_url{};
  std::string frontend_base_url{};
  std::string client_id{};            // "orvel-cli"
  std::vector<std::string> scopes{};  // kept for the record; unused
  std::string audience{};             // kept for the record; unused
  std::string app_name{};             // "orvel-cli": names the ~/.<app> folder
  std::string env_name{};
  std::string cloud_name{};
  std::string creds_key{};                       // "cloud:env"
  std::map<std::string, std::string> headers{};  // added to every authorised request
  std::chrono::nanoseconds request_timeout{0};   // per exchange; <= 0 means 60 s
};

// `creds_key`, else "cloud:env" when both are set, else the environment name.
std::string CredsKeyOf(const Config& config);

// The API base without trailing "/" followed by `path`.
std::string ApiUrlOf(const Config& config, std::string_view path);

// ~/.<app_name>/auth.json. Error: "resolve user home directory: <cause>".
platform::Result<std::string> CredentialsPath(std::string_view app_name);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_AUTH_CONFIG_H_
