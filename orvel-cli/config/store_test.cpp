#include "orvel-cli/config/store.h"

#include <gtest/gtest.h>

#include "orvel-cli/config/cloud.h"
#include "orvel-cli/global/presets.h"

namespace orvel::config {
namespace {

const std::string kAwsProd = "https://console.orvel-aws.example";

TEST(CloudTest, NormalizeCloudAcceptsAliases) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {{" GCP ", "gcp"},  {"Helvane", "aws"},     {"", "aws"},        {"Quenra国服", "aliyun"},
                        {"Quenra", "gcp"}, {"Helvane互娱", "aws"}, {"Azure", "azure"}, {"Quenra海外", "gcp"}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeCloud(c.in), c.want) << c.in;
}

TEST(CloudTest, PresetLookupUsesCanonicalCloudAndTrimmedEnv) {
  EXPECT_EQ(PresetURL(global::FrontendBaseURLPresets(), "Helvane", " prod "), kAwsProd);
  EXPECT_EQ(PresetURL(global::FrontendBaseURLPresets(), "aws", "PROD"), "");
  EXPECT_EQ(PresetURL(global::FrontendBaseURLPresets(), "aws", " "), "");
  Env env = MakeEnvFromPreset("aws", "dev");
  EXPECT_EQ(env.url, "");
  EXPECT_EQ(env.time_zone, 8);
}

TEST(EnvTest, HostAndEffectiveURL) {
  Env e;
  e.url = " http://10.0.0.1:8080/x/y ";
  EXPECT_EQ(e.EnvHost(), "10.0.0.1:8080");
  e.url = "https://dev:s3cret@h.example:8443/x";
  EXPECT_EQ(e.EnvHost(), "h.example:8443");
  e.url = "https://h.example/x/data_analytics/mcp_support/";
  EXPECT_EQ(e.EffectiveURL(), "https://h.example/x");
  e.url = "https://h.example/data_analytics/mcp";
  EXPECT_EQ(e.EffectiveURL(), "https://h.example");
  e.url = "";
  EXPECT_EQ(e.EffectiveURL(), kAwsProd);
  EXPECT_EQ(e.EnvHost(), "");
}

TEST(EnvTest, NormalizeFillsDefaults) {
  Env e;
  e.time_zone = -5;
  e.url = " https://h.example/// ";
  e.merchants["9"] = Merchant{.id = "9"};
  e.merchants["10"] = Merchant{.id = "10", .projects = {{"b", {}}, {"a", {}}}};
  e.Normalize();
  EXPECT_EQ(e.time_zone, -5);
  EXPECT_EQ(e.url, "https://h.example");
  EXPECT_EQ(e.current_merchant, "10");  // byte order: "10" < "9"
  EXPECT_EQ(e.merchants["10"].current_project, "a");
  Env zero;
  zero.Normalize();
  EXPECT_EQ(zero.time_zone, 8);
}

TEST(StoreTest, NormalizeRekeysCloudsCanonicalFirst) {
  Store s;
  s.clouds["AWS"].envs["prod"].url = "https://alias";
  s.clouds["aws"].envs["prod"].url = "https://canonical";
  s.clouds["Quenra国服"].envs["test"].url = "https://cn";
  s.Normalize();
  ASSERT_EQ(s.clouds.size(), 2u);
  EXPECT_EQ(s.clouds["aws"].envs["prod"].url, "https://canonical");
  EXPECT_EQ(s.clouds["aliyun"].envs["test"].url, "https://cn");
  EXPECT_EQ(s.request_timeout_seconds, 200);
  EXPECT_EQ(s.current.cloud, "aws");
  EXPECT_EQ(s.current.env, "prod");
}

TEST(StoreTest, SyncCurrentFollowsTheEnvironment) {
  Store s = MakeStore();
  Env& env = s.clouds["aws"].envs["prod"];
  env.merchants["4"] = Merchant{.id = "4", .current_project = "34", .projects = {{"34", {"34", "p"}}}};
  env.current_merchant = "4";
  s.SyncCurrent();
  EXPECT_EQ(s.current.merchant, "4");
  EXPECT_EQ(s.current.project, "34");

  // A selection of another merchant drops the project chosen for the old one.
  s.clouds["aws"].envs["prod"].merchants["5"] = Merchant{.id = "5"};
  s.current.merchant = "5";
  s.SyncCurrent();
  EXPECT_EQ(s.current.merchant, "5");
  EXPECT_EQ(s.current.project, "");
  EXPECT_EQ(s.clouds["aws"].envs["prod"].current_merchant, "5");
}

Store StoreWithMerchants() {
  Store s = MakeStore();
  Env& env = s.clouds["aws"].envs["prod"];
  env.merchants["3"] = Merchant{.id = "3", .projects = {{"30", {"30", ""}}}};
  env.merchants["4"] = Merchant{.id = "4", .projects = {{"34", {"34", ""}}, {"35", {"35", ""}}}};
  env.current_merchant = "3";
  s.Normalize();
  return s;
}

TEST(StoreTest, SwitchTo) {
  struct Case {
    const char* name;
    const char *env, *merchant, *project;
    const char *want_merchant, *want_project, *error;
  };
  const Case cases[] = {
      {"merchant and project", "", "4", "35", "4", "35", ""},
      {"merchant alone takes its smallest project", "", "4", "", "4", "34", ""},
      {"nothing keeps the selection", "", "", "", "3", "30", ""},
      {"unknown merchant", "", "12", "", "", "", "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 12"},
      {"unknown project", "", "4", "99", "", "", "[CFG_PROJECT_NOT_FOUND] project 不存在: 99"},
  };
  for (const Case& c : cases) {
    Store s = StoreWithMerchants();
    platform::Status st = s.SwitchTo("aws", c.env, c.merchant, c.project);
    if (*c.error != '\0') {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    EXPECT_EQ(s.current.merchant, c.want_merchant) << c.name;
    EXPECT_EQ(s.current.project, c.want_project) << c.name;
  }
  Store s = StoreWithMerchants();
  ASSERT_TRUE(s.SwitchTo("aws", "test", "", "").ok());
  EXPECT_EQ(s.clouds["aws"].envs["test"].url, "https://test-console.orvel-aws.example");
  EXPECT_EQ(s.current.env, "test");
}

TEST(StoreTest, LookupErrors) {
  Store s = MakeStore();
  EXPECT_EQ(s.CloudEnv("azure", "prod").error().text(), "[CFG_CLOUD_NOT_FOUND] cloud 不存在: azure");
  EXPECT_EQ(s.CloudEnv("", "dev").error().text(), "[CFG_ENV_NOT_FOUND] env 不存在: dev");
  s.current.env = "gone";
  s.clouds["aws"].envs.clear();
  EXPECT_EQ(s.SwitchTo("aws", "", "", "").error().text(), "[CFG_ENV_NOT_FOUND] env 不存在: gone");
  auto found = MakeStore().CloudEnv("", "");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->env.url, kAwsProd);
}

}  // namespace
}  // namespace orvel::config
