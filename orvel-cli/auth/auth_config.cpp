/*
 * Derives a client's credentials key, its API URLs and the location of auth.json from a Config.
 */
#include "orvel-cli/auth/auth_config.h"

#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace orvel::auth {

std::string CredsKeyOf(const Config& config) {
  if (!config.creds_key.empty()) return config.creds_key;
  // Cloud "aws" and environment "prod" give "aws:prod"; a cloud without an environment falls
  // through and returns the empty environment name.
  if (!config.cloud_name.empty() && !config.env_name.empty()) return config.cloud_name + ":" + config.env_name;
  return config.env_name;
}

std::string ApiUrlOf(const Config& config, std::string_view path) {
  return platform::text::TrimTrailingSlashes(config.api_base_url) + std::string(path);
}

platform::Result<std::string> CredentialsPath(std::string_view app_name) {
  std::string home = platform::fs::HomeDir();
  // An empty home directory fails here instead of yielding a relative ".<app>/auth.json".
  if (home.empty()) {
    return platform::Wrap("resolve user home directory", platform::Error("$HOME is not defined"));
  }
  return platform::fs::Join({home, "." + std::string(app_name), "auth.json"});
}

}  // namespace orvel::auth
