// Drives the built kelvar-server as a host that hands it the model API's key
// and base URL in its environment, with a fake model on 127.0.0.1 that runs
// commands through the shell tool the way a hostile model would: the key
// still authorises the model requests, but no command the model runs can
// read it, not in its own environment and not in the server's, and the base
// URL reaches commands without its credentials.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "kelvar-server/testing/e2e_support.h"
#include "platform/testing/program.h"

namespace kelvar_server {
namespace {

using namespace e2e;  // NOLINT: the shared host helpers

constexpr char kKey[] = "sk-e2e-secret-4711";
constexpr char kUserInfo[] = "gateway-user:gateway-password-0815";

class CredentialsE2E : public HostTest {
 protected:
  void SetUp() override {
    platform::testing::ProgramOptions options;
    options.env["OPENAI_API_KEY"] = kKey;
    const std::string url = model_.Url("/v1");
    base_url_ = url;
    options.env["OPENAI_BASE_URL"] =
        url.substr(0, url.find("//") + 2) + kUserInfo + "@" + url.substr(url.find("//") + 2);
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    json params = InitializeParams();
    params.erase("apiKey");
    params.erase("baseURL");
    Initialize(params);
  }

  std::string base_url_;  // the fake model's, without credentials
};

TEST_F(CredentialsE2E, CommandsSeeNeitherTheKeyNorTheBaseURLsCredentials) {
  // "/proc" spelled so that no word of the command names it.
  const std::string command =
      "d=$(printf '\\057proc'); { tr '\\0' '\\n' < $d/$PPID/environ; } 2>&1; "
      "echo \"key=${OPENAI_API_KEY:-none}\"; echo \"base=$OPENAI_BASE_URL\"; true";
  model_.Enqueue("POST", kChatPath,
                 ChatToolCallsAnswer({{"c1", "shell_exec", json({{"action", "run"}, {"command", command}}).dump()}}));
  model_.Enqueue("POST", kChatPath, ChatTextAnswer("done"));
  Turn turn = OpenAndRun("newSession", "s1", "look around");
  ASSERT_EQ(turn.status, "completed") << json(turn.events).dump();

  std::vector<json> results = turn.Data("tool_result");
  ASSERT_EQ(results.size(), 1u) << json(turn.events).dump();
  const std::string output = results[0].value("result", "");
  EXPECT_NE(output.find("key=none\n"), std::string::npos) << output;
  EXPECT_NE(output.find("base=" + base_url_ + "\n"), std::string::npos) << output;
  for (const std::string& secret : {std::string(kKey), std::string(kUserInfo)}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
    EXPECT_EQ(json(turn.events).dump().find(secret), std::string::npos);
    for (size_t i = 0; i < model_.request_count(); ++i) {
      EXPECT_EQ(model_.request(i).body.find(secret), std::string::npos) << "model request " << i;
    }
  }
  // The key the host gave still authorises every model request.
  ASSERT_EQ(model_.request_count(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(model_.request(i).Header("Authorization"), std::string("Bearer ") + kKey);
}

}  // namespace
}  // namespace kelvar_server
