/*
 * Tests of context resolution on stores and environments built in memory: merchant and project
 * lookup by id and by name with every error text, data scope precedence, the single game-id
 * header, presets against an environment's URL, and the API base of other sessions.
 */
#include "orvel-cli/cli_context/context.h"

#include <gtest/gtest.h>

#include "orvel-cli/config/store.h"
#include "platform/text/utf8.h"

namespace orvel::cli_context {
namespace {

// Every merchant gets the same two projects, 34 "Alpha" and 35 "Beta". So "beta" resolves to 35,
// and "a", contained in both names, is a fuzzy ambiguity.
config::Env EnvWithMerchants(const std::vector<std::pair<std::string, std::string>>& merchants) {
  config::Env env;
  for (auto& [id, name] : merchants) {
    env.merchants[id] =
        config::Merchant{.id = id, .name = name, .projects = {{"34", {"34", "Alpha"}}, {"35", {"35", "Beta"}}}};
  }
  return env;
}

TEST(ResolveTest, Merchants) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> cached;
    const char* text;
    const char* id;
    const char* error;
  };
  // Cases cover exact ambiguity, fuzzy ambiguity, an exact match preferred over containment
  // ("Shop" over "My Shop"), digits never name-matched, blank text, an empty cache and no match.
  const Case cases[] = {
      {{{"4", "Shop"}, {"5", "SHOP"}}, "shop", "", "merchant 名称 \"shop\" 匹配到多个商户，请改用 merchant id"},
      {{{"4", "Shop Alpha"}, {"5", "Shop Beta"}},
       "shop",
       "",
       "merchant \"shop\" 模糊匹配到多个商户，请改用精确 merchant id"},
      {{{"4", "My Shop"}}, " shop ", "4", ""},
      {{{"4", "My Shop"}, {"5", "Shop"}}, "shop", "5", ""},
      {{{"4", "Store 12"}}, "12", "", "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 12"},
      {{{"4", "x"}}, "4", "4", ""},
      {{{"4", "x"}}, "", "", ""},
      {{},
       "shop",
       "",
       "当前 env 下没有缓存 merchant，无法解析 merchant \"shop\"；请先执行 auth list_merchant 同步商户列表"},
      {{{"4", "x"}},
       "nope",
       "",
       "merchant \"nope\" 不存在于当前 env 缓存中，请先执行 auth list_merchant 确认 merchant id；建议优先传 merchant "
       "id"},
  };
  for (const Case& c : cases) {
    config::Env env = EnvWithMerchants(c.cached);
    auto got = ResolveMerchantID(&env, c.text);
    // An empty expected error marks a case that must succeed with `id`, including the empty id for
    // blank text.
    if (*c.error != '\0') {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error().text(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, c.id);
    }
  }
  EXPECT_EQ(ResolveMerchantID(nullptr, "x").error().text(), "merchant \"x\" 无法解析：当前 env 不存在");
}

TEST(ResolveTest, Projects) {
  config::Env env = EnvWithMerchants({{"4", "Shop"}});
  EXPECT_EQ(*ResolveProjectID(&env, "4", "beta"), "35");
  EXPECT_EQ(*ResolveProjectID(&env, "4", "34"), "34");
  EXPECT_EQ(ResolveProjectID(&env, "4", "99").error().text(), "[CFG_PROJECT_NOT_FOUND] project 不存在: 99");
  EXPECT_EQ(ResolveProjectID(&env, " ", "x").error().text(),
            "[CFG_MERCHANT_NOT_SELECTED] 当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant");
  EXPECT_EQ(ResolveProjectID(&env, "7", "x").error().text(), "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 7");
  EXPECT_EQ(ResolveProjectID(&env, "4", "a").error().text(), "project \"a\" 模糊匹配到多个项目，请改用精确 project id");
}

// What a data command works on, which its banner names too.
TEST(ResolveTest, DataScope) {
  struct Case {
    const char* name;
    const char* store_merchant;
    const char* store_project;
    const char* env_merchant;
    const char* record_project;  // merchant 4's current project
    const char* flag;
    const char* want;  // "merchant/project", or the error
  };
  // The store's selection beats the record's current project, a non-blank flag beats both, and a
  // blank flag is ignored. Merchant errors are reported before any flag is resolved.
  const Case cases[] = {
      {"the store's selection", "4", "34", "4", "35", "", "4/34"},
      {"the records' selection", "", "", "4", "35", "", "4/35"},
      {"--project by id", "4", "34", "4", "34", "35", "4/35"},
      {"--project by name", "4", "34", "4", "34", " beta ", "4/35"},
      {"blank --project", "4", "34", "4", "34", "  ", "4/34"},
      {"--project not cached", "4", "34", "4", "34", "99", "[CFG_PROJECT_NOT_FOUND] project 不存在: 99"},
      {"no merchant", "", "", "", "", "35",
       "[CFG_MERCHANT_NOT_SELECTED] 当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant"},
      {"merchant not cached", "7", "", "7", "", "35", "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 7"},
      {"no project", "4", "", "4", "", "",
       "[CFG_PROJECT_NOT_SELECTED] 当前 merchant 尚未选择 project，请执行 auth switch --project 选择 "
       "project；可执行 auth list_project 查看项目，或用 --project <id|名称> 临时指定"},
  };
  for (const Case& c : cases) {
    config::Store store;
    // Merchant 4 is always cached. Only the selection fields and the record's current project vary
    // between cases.
    store.current = {.cloud = "aws", .env = "e2e", .merchant = c.store_merchant, .project = c.store_project};
    config::Env env = EnvWithMerchants({{"4", "Shop"}});
    env.current_merchant = c.env_merchant;
    env.merchants["4"].current_project = c.record_project;
    auto scope = RequireDataScope(store, env, c.flag);
    EXPECT_EQ(scope.ok() ? scope->merchant_id + "/" + scope->project_id : scope.error().text(), c.want) << c.name;
  }
}

// The project goes in one game-id header, whatever case the environment's
// own headers give that name: the current selection's project, or the one a
// data command names (--project) over it.
TEST(SetProjectHeaderTest, OneGameIdHeader) {
  const struct {
    const char* current_project;  // merchant 4's, as cached
    const char* named;            // SetProjectHeader's, "" for none
    const char* want;
  } cases[] = {
      {"", "101", "101"},
      {"34", "", "34"},
      {"34", "101", "101"},
  };
  for (const auto& c : cases) {
    config::Store store = config::MakeStore();
    config::Env env;
    env.url = "http://127.0.0.1:9";
    env.headers = {{"Game-Id", "7"}, {"X-Other", "o"}};
    env.extension_headers = {{"GAME-ID", "8"}};
    env.current_merchant = "4";
    if (*c.current_project != '\0') env.merchants["4"].current_project = c.current_project;
    // AuthConfigForEnv already puts the cached current project in game-id. SetProjectHeader with a
    // non-empty name then replaces it, and with "" leaves it alone.
    auto config = AuthConfigForEnv(store, "aws", "e2e", &env);
    ASSERT_TRUE(config.ok()) << config.error().text();
    SetProjectHeader(*config, c.named);
    int game_ids = 0;
    for (const auto& [name, value] : config->headers) {
      // Only the lowercase spelling carries the value, while the count below checks that no other
      // spelling survived.
      if (name == "game-id") {
        EXPECT_EQ(value, c.want) << c.named;
      }
      game_ids += platform::text::EqualFoldAscii(name, "game-id") ? 1 : 0;
    }
    EXPECT_EQ(game_ids, 1) << c.named;
    EXPECT_EQ(config->headers["X-Other"], "o");
    EXPECT_EQ(config->headers["merchant-id"], "4");
  }
}

TEST(EndpointTest, PresetsWinThenEnvironmentURL) {
  config::Store store = config::MakeStore();
  // "Quenra国服" canonicalises to aliyun, whose test preset supplies the frontend URL. The API base
  // is derived by appending "/api".
  CloudEnv ce = EnsureCloudEnv(store, "Quenra国服", "test");
  EXPECT_EQ(ce.cloud, "aliyun");
  EXPECT_EQ(ce.env.url, "https://test-console.orvel-aliyun.example");
  auto config = AuthConfigForEnv(store, ce.cloud, ce.env_name, &ce.env);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->creds_key, "aliyun:test");
  EXPECT_EQ(config->frontend_base_url, "https://test-console.orvel-aliyun.example");
  EXPECT_EQ(config->api_base_url, "https://test-console.orvel-aliyun.example/api");
  EXPECT_EQ(config->headers.at("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(config->request_timeout, std::chrono::seconds(200));

  // A preset replaces whatever config.json says for that environment.
  store.clouds["aws"].envs["prod"].url = "http://elsewhere";
  // The blank cloud and environment fall back to the current selection, aws/prod, set by the first
  // call. Its preset replaces the URL written above.
  EXPECT_EQ(EnsureCloudEnv(store, "", "").env.url, "https://console.orvel-aws.example");

  // azure/dev has no preset and no URL, so endpoint resolution fails with the url hint.
  CloudEnv azure = EnsureCloudEnv(store, "Azure", "dev");
  EXPECT_EQ(azure.cloud, "azure");
  EXPECT_EQ(AuthConfigForEnv(store, azure.cloud, azure.env_name, &azure.env).error().text(),
            "无法解析 cloud=\"azure\" env=\"dev\" 的认证地址，请在配置中设置 url");

  config::Env own;
  own.url = "http://127.0.0.1:9/x/data_analytics/mcp";
  own.current_merchant = "4";
  own.merchants["4"] = config::Merchant{.id = "4", .current_project = "34"};
  own.extension_headers["Accept"] = "text/plain";
  auto derived = AuthConfigForEnv(store, "aws", "e2e", &own);
  ASSERT_TRUE(derived.ok());
  EXPECT_EQ(derived->api_base_url, "http://127.0.0.1:9/x/api");
  EXPECT_EQ(derived->frontend_base_url, "http://127.0.0.1:9/x");
  EXPECT_EQ(derived->headers.at("merchant-id"), "4");
  EXPECT_EQ(derived->headers.at("game-id"), "34");
  EXPECT_EQ(derived->headers.at("Accept"), "text/plain");
}

TEST(EndpointTest, SessionApiBaseFollowsEachSessionsOwnEnvironment) {
  config::Store store = config::MakeStore();
  store.clouds["aws"].envs["e2e"].url = "http://127.0.0.1:9";
  // aws:e2e is derived from the stored URL, gcp:prod comes from its API preset, azure:dev resolves
  // to nothing, and a key without a colon gives "".
  EXPECT_EQ(SessionApiBase(store, "aws:e2e"), "http://127.0.0.1:9/api");
  EXPECT_EQ(SessionApiBase(store, "gcp:prod"), "https://gateway.orvel-gcp.example");
  EXPECT_EQ(SessionApiBase(store, "azure:dev"), "");
  EXPECT_EQ(SessionApiBase(store, "nonsense"), "");
}

}  // namespace
}  // namespace orvel::cli_context
