#include "kelvar-server/model_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace kelvar_server {
namespace {

// The values are taken as they were; afterwards the key is gone from the
// environment that children inherit, and the base URL is there without its
// credentials.
TEST(TakeModelEnvironmentTest, TakesTheValuesAndLeavesNoCredentialBehind) {
  ::setenv("OPENAI_API_KEY", "sk-test-secret", 1);
  ::setenv("OPENAI_BASE_URL", "https://u:pw@gateway.example/v1", 1);
  ::setenv("OPENAI_ORG_ID", "", 1);
  ::unsetenv("OPENAI_PROJECT_ID");

  ModelEnvironment env = TakeModelEnvironment();
  auto lookup = env.Lookup();
  EXPECT_EQ(lookup("OPENAI_API_KEY"), "sk-test-secret");
  EXPECT_EQ(lookup("OPENAI_BASE_URL"), "https://u:pw@gateway.example/v1");
  EXPECT_EQ(lookup("OPENAI_ORG_ID"), "");
  EXPECT_EQ(lookup("OPENAI_PROJECT_ID"), std::nullopt);
  EXPECT_EQ(lookup("HOME"), std::nullopt);

  EXPECT_EQ(std::getenv("OPENAI_API_KEY"), nullptr);
  EXPECT_STREQ(std::getenv("OPENAI_BASE_URL"), "https://gateway.example/v1");
  EXPECT_STREQ(std::getenv("OPENAI_ORG_ID"), "");
  ::unsetenv("OPENAI_BASE_URL");
  ::unsetenv("OPENAI_ORG_ID");
}

// A base URL the model client cannot use still leaves its credentials
// behind, not in the children's environment.
TEST(TakeModelEnvironmentTest, AnUnusableBaseUrlLosesItsCredentialsToo) {
  ::setenv("OPENAI_BASE_URL", "https://u:pw@gateway.example:port/v1", 1);
  ModelEnvironment env = TakeModelEnvironment();
  EXPECT_EQ(env.Lookup()("OPENAI_BASE_URL"), "https://u:pw@gateway.example:port/v1");
  EXPECT_STREQ(std::getenv("OPENAI_BASE_URL"), "https://gateway.example:port/v1");
  ::unsetenv("OPENAI_BASE_URL");
}

}  // namespace
}  // namespace kelvar_server
