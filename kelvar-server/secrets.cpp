#include "kelvar-server/secrets.h"

#include <string>
#include <string_view>

#include "platform/http/url.h"
#include "platform/text/utf8.h"

namespace kelvar_server {
namespace {

void AddKey(std::string_view key, platform::text::KnownSecrets* secrets) {
  secrets->Add(platform::text::TrimSpace(key));
}

void AddUrlCredentials(std::string_view url, platform::text::KnownSecrets* secrets) {
  for (const std::string& credential : platform::http::UserInfoCredentials(platform::text::TrimSpace(url))) {
    secrets->Add(credential);
  }
}

}  // namespace

void AddInitializeSecrets(const InitializeParams& params, platform::text::KnownSecrets* secrets) {
  AddKey(params.api_key, secrets);
  AddKey(params.web_search_key, secrets);
  AddUrlCredentials(params.base_url, secrets);
  AddUrlCredentials(params.web_search_url, secrets);
}

void AddEnvironmentSecrets(const ModelEnvironment& env, platform::text::KnownSecrets* secrets) {
  if (auto key = env.values.find("OPENAI_API_KEY"); key != env.values.end()) AddKey(key->second, secrets);
  if (auto base = env.values.find("OPENAI_BASE_URL"); base != env.values.end())
    AddUrlCredentials(base->second, secrets);
}

}  // namespace kelvar_server
