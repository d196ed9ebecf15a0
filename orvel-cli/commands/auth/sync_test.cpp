#include "orvel-cli/commands/auth/sync.h"

#include <sstream>

#include <gtest/gtest.h>

namespace orvel::commands::auth {
namespace {

using orvel::auth::MerchantInfo;
using orvel::auth::ProjectInfo;

TEST(SyncTest, PlatformListsDecideListedMerchants) {
  config::Env env;
  env.current_merchant = "9";
  env.merchants["4"] = config::Merchant{
      .id = "4", .name = "old", .current_project = "35", .projects = {{"35", {"35", ""}}, {"99", {"99", "gone"}}}};
  env.merchants["9"] = config::Merchant{.id = "9", .name = "unlisted"};
  ApplySyncedContext(env, {{"4", "Shop"}, {"10", "Ten"}, {" ", "blank"}},
                     {{"4", {{"34", "A", ""}, {"35", "B", ""}, {" ", "none", ""}}}, {"10", {}}});
  EXPECT_EQ(env.merchants["4"].name, "Shop");
  EXPECT_EQ(env.merchants["4"].current_project, "35");     // still listed: kept
  EXPECT_EQ(env.merchants["4"].projects.count("99"), 0u);  // no longer listed: dropped
  EXPECT_EQ(env.merchants["4"].projects.size(), 2u);
  EXPECT_EQ(env.merchants["9"].name, "unlisted");  // not listed: stays
  EXPECT_EQ(env.current_merchant, "10");           // smallest listed id in byte order
}

TEST(SyncTest, LoginAnswerSelectsItsMerchantAndProject) {
  config::Store store = config::MakeStore();
  config::Env env = store.clouds["aws"].envs["prod"];
  env.merchants["4"] = config::Merchant{.id = "4", .name = "Shop", .projects = {{"34", {"34", "Game"}}}};
  ASSERT_TRUE(ApplyLoginContext(store, "aws", "prod", env, " 4 ", "34").ok());
  EXPECT_EQ(store.current.merchant, "4");
  EXPECT_EQ(store.current.project, "34");
  EXPECT_EQ(store.clouds["aws"].envs["prod"].merchants["4"].projects["34"].name, "Game");

  std::ostringstream out;
  PrintCurrentBusinessContext(out, &env);
  EXPECT_EQ(out.str(), "当前 merchant: Shop\n当前 project: Game\n");
  out.str("");
  PrintCurrentBusinessContext(out, nullptr);
  EXPECT_EQ(out.str(), "当前 merchant: 未选择\n当前 project: 未选择\n");

  EXPECT_EQ(ApplyLoginContext(store, "azure", "prod", env, "4", "").error().text(),
            "[CFG_CLOUD_NOT_FOUND] cloud 不存在: azure");
}

}  // namespace
}  // namespace orvel::commands::auth
