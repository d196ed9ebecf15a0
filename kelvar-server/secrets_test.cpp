#include "kelvar-server/secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvar/model/openai_api/client.h"
#include "platform/http/url.h"
#include "platform/json/json.h"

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

// A backslash of a value reads as the start of an escape once the value is
// written in JSON ("\\n" as a line break): the value is masked in a line and
// in a line quoting a JSON text that holds it, the line stays JSON, and its
// other texts are left as they were.
TEST(ServerSecretsTest, AValueWithABackslashIsMaskedAsJsonWritesIt) {
  const std::string passwords[] = {"pa\\nss-w0rd", "pass-w0rd\\", "pa\\\\ss-w0rd", "\\u0041-pass-w0rd", "pa\\s\"w0rd"};
  for (const std::string& password : passwords) {
    platform::text::KnownSecrets secrets = kelvar::model::openai_api::MakeKnownSecrets();
    AddInitializeSecrets(
        InitializeParams{.base_url = "https://user-1:" + platform::http::PathEscape(password) + "@gw/v1"}, &secrets);
    std::string inner = "{\"text\":";
    platform::json::AppendQuoted(&inner, "tool said " + password + " twice");
    inner += "}";
    std::string line = "{\"id\":";
    platform::json::AppendQuoted(&line, password);
    line += ",\"nested\":";
    platform::json::AppendQuoted(&line, inner);
    line += "}";
    const std::string masked = secrets.Mask(line);
    EXPECT_EQ(masked, R"({"id":"***","nested":"{\"text\":\"tool said *** twice\"}"})") << password;
    EXPECT_TRUE(platform::json::Parse(masked).ok()) << masked;
  }
}

}  // namespace
}  // namespace kelvar_server
