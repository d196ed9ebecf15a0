#include "kelvar-server/secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvar/model/openai_api/client.h"

namespace kelvar_server {
namespace {

// What initialize and the environment hand over, trimmed as the clients
// send it; the user name and password of each URL, also percent-decoded.
TEST(ServerSecretsTest, EverySecretGivenIsTaken) {
  platform::text::KnownSecrets secrets = kelvar::model::openai_api::MakeKnownSecrets();
  AddInitializeSecrets(InitializeParams{.base_url = " https://gw-user-1:gw%2Dpassword@gw.example/v1 ",
                                        .api_key = " sk-from-initialize ",
                                        .web_search_key = "fc-search-key-1",
                                        .web_search_url = "https://search-user:search-pass@s.example"},
                       &secrets);
  ModelEnvironment env;
  env.values = {{"OPENAI_API_KEY", "sk-from-environment"},
                {"OPENAI_BASE_URL", "https://env-user-1:env-password@gw.example"},
                {"OPENAI_ORG_ID", "org-not-a-secret"}};
  AddEnvironmentSecrets(env, &secrets);
  std::vector<std::string> values = secrets.values();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"env-password", "env-user-1", "fc-search-key-1", "gw%2Dpassword",
                                              "gw-password", "gw-user-1", "search-pass", "search-user",
                                              "sk-from-environment", "sk-from-initialize"}));
}

}  // namespace
}  // namespace kelvar_server
