/*
 * Tests the game_operation run functions against a fake server in a signed-in home. The fixture's
 * `Io()` gives each run a config store that points at that server and a client maker. Each test
 * calls a run function, then checks the last request body, its Game-Id header and the captured
 * `out_` text. The tests cover call_func request bodies, flag errors raised before any request,
 * the api_list output forms, and update_skill's skill file and cache.
 */
#include "orvel-cli/commands/game_operation/game_operation.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "orvel-cli/skill/install.h"
#include "orvel-cli/testing/signed_in_home.h"

namespace orvel::commands::game_operation {
namespace {

using platform::testing::FakeResponse;
using platform::testing::ReadFile;
using platform::testing::TempDir;

// The list reply holds two items in this order. The update_skill test expects "封禁" before "角色列表",
// and the api_list test cuts this text to its data object.
const char kList[] = R"({"code":0,"data":{"items":[{"code":"ban","name":"封禁","return_type":0,)"
                     R"("params":[{"code":"role_id","name":"角色","data_type":"long"}]},)"
                     R"({"code":"roles","name":"角色列表","return_type":2}],"total":2}})";

class GameOperationCommandsTest : public auth::testing::SignedInHome {
 protected:
  void SetUp() override {
    SignedInHome::SetUp();
    // Stores a token under "aws:e2e", the same cloud and env that `Io()` makes current, so the
    // runs have credentials.
    StoreToken(std::chrono::hours(2), "r", "aws:e2e");
    server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api/list", FakeResponse::Json(kList));
    // The 23-digit number is too large for a double or int64. Output equal to these digits shows
    // call_func prints the reply without reparsing it.
    server_.Respond("POST", "/api/orvel_cli/game_operation/custom_library/open_api",
                    FakeResponse::Json(R"({"code":0,"data":{"ok":12345678901234567890123}})"));
  }

  // The loader ignores the path it is given. The env's stale Game-Id header must be replaced by
  // the selected project's id. With no --project the merchant's default "34" is used; with project
  // "Other" the id is "35".
  cli_context::Factory Io() {
    cli_context::Factory io;
    io.out = &out_;
    io.err = &err_;
    io.load_config = [this](std::string_view) {
      config::Store store = config::MakeStore();
      store.current = {"aws", "e2e", "", ""};
      config::Env env;
      env.url = server_.base_url();
      env.headers = {{"Game-Id", "stale"}};
      env.current_merchant = "4";
      env.merchants["4"] = config::Merchant{"4", "Shop", "34", {{"34", {"34", "Game"}}, {"35", {"35", "Other"}}}};
      store.clouds["aws"].envs["e2e"] = env;
      store.Normalize();
      return platform::Result<config::Store>(store);
    };
    io.make_client = [](const auth::Config& c) { return auth::MakeAuthorizedClient(c); };
    return io;
  }

  std::string LastBody() { return server_.requests().back().body; }

  std::ostringstream out_, err_;
  TempDir cwd_;
};

// Case 1: page 0 sends no params and skips the limit check, so limit 0 passes. Case 2: "null" is
// an empty object. Case 3: "" with page 1 adds page_option {limit 20, page 1}. Case 4: text after
// the first JSON value is ignored, the 20-digit id keeps its digits, the flags' page_option
// replaces the user's, and keys come out sorted. The code " ban " is trimmed to "ban".
TEST_F(GameOperationCommandsTest, CallFuncSendsExactBodies) {
  struct Case {
    std::string params;
    int page, limit;
    std::string body;
  } cases[] = {
      {"{}", 0, 0, R"({"code":"ban"})"},
      {"null", 0, 20, R"({"code":"ban"})"},
      {"", 1, 20, R"({"code":"ban","params":{"page_option":{"limit":20,"page":1}}})"},
      {R"({"role_id": 12345678901234567890, "page_option": {"page": 9}} trailing)", 2, 5,
       R"({"code":"ban","params":{"page_option":{"limit":5,"page":2},"role_id":12345678901234567890}})"},
  };
  for (const Case& c : cases) {
    // Clears the output so each case checks only its own printed line.
    out_.str("");
    ASSERT_TRUE(
        RunCallFunc(ctx_, {.io = Io(), .code = " ban ", .params = c.params, .page = c.page, .limit = c.limit}).ok())
        << c.params;
    EXPECT_EQ(LastBody(), c.body) << c.params;
    EXPECT_EQ(server_.requests().back().Header("Game-Id"), "34");
    EXPECT_EQ(out_.str(), "{\"ok\":12345678901234567890123}\n");
  }
  ASSERT_TRUE(RunCallFunc(ctx_, {.io = Io(), .project = "Other", .code = "ban"}).ok());
  EXPECT_EQ(server_.requests().back().Header("Game-Id"), "35");
}

TEST_F(GameOperationCommandsTest, FlagErrorsComeBeforeAnyRequest) {
  struct Case {
    CallFuncOptions opts;
    std::string error;
  } cases[] = {
      {{.code = " "}, "--code 必填"},
      {{.code = "c", .page = 1, .limit = 0}, "--limit 必须大于 0"},
      {{.code = "c", .params = "[1]"}, "解析 --params 失败: json: cannot unmarshal array into object"},
  };
  for (Case& c : cases) {
    c.opts.io = Io();
    auto st = RunCallFunc(ctx_, c.opts);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), c.error);
  }
  auto both = RunApiList(ctx_, {.io = Io(), .md = true, .jsonl = true});
  EXPECT_EQ(both.error().text(), "--md 和 --jsonl 不能同时使用");
  EXPECT_EQ(RunUpdateSkill(ctx_, {.io = Io(), .ai = "all"}).error().text(),
            "[INP_INVALID] --ai 不支持 all，请指定具体 AI assistant");
  EXPECT_EQ(RunUpdateSkill(ctx_, {.io = Io(), .ai = " "}).error().text(), "[INP_MISSING] --ai 必填");
  EXPECT_EQ(server_.request_count(), 0u);
}

// api_list sends verify_type [5,6] and prints the data object as it came. The prefix
// `{"code":0,"data":` is 17 characters long, so substr(17, size-18) drops it and the final closing
// brace.
TEST_F(GameOperationCommandsTest, ApiListPrintsRawJsonOrLines) {
  ASSERT_TRUE(RunApiList(ctx_, {.io = Io()}).ok());
  EXPECT_EQ(LastBody(), R"({"verify_type":[5,6]})");
  EXPECT_EQ(out_.str(), std::string(kList).substr(17, std::string(kList).size() - 18) + "\n");
  out_.str("");
  ASSERT_TRUE(RunApiList(ctx_, {.io = Io(), .jsonl = true}).ok());
  // JSON lines output gives one item per line, with keys in sorted order and an empty
  // "description" added for an item that had none.
  EXPECT_TRUE(out_.str().starts_with(R"({"code":"ban","description":"","name":"封禁",)")) << out_.str();
}

// Deleting game_operation/SKILL.md makes update_skill rebuild it from the bundled template, whose
// own heading must survive. The section names cloud, env and the default project, and the cache
// stores both items under env, cloud, merchant and project keys. After a second run, find equal to
// rfind shows the section was replaced, not appended.
TEST_F(GameOperationCommandsTest, UpdateSkillCreatesTheAbilityFileCachesAndReplacesOnRerun) {
  ASSERT_TRUE(skill::Install({cwd_.path()}, "claude").ok());
  const std::string dir = cwd_.Join(".claude/skills/orvel-cli");
  ASSERT_EQ(std::remove((dir + "/game_operation/SKILL.md").c_str()), 0);
  UpdateSkillOptions opts{.io = Io(),
                          .ai = "claude",
                          .home_dir = [this] { return platform::Result<std::string>(home_.path()); },
                          .work_dir = [this] { return platform::Result<std::string>(cwd_.path()); },
                          .cache_path = home_.Join(".orvel-cli/game_operation.json")};
  ASSERT_TRUE(RunUpdateSkill(ctx_, opts).ok());
  const std::string file = dir + "/game_operation/SKILL.md";
  EXPECT_EQ(out_.str(), "location: local\ncache_path: " + opts.cache_path + "\nupdated_skill: " + file + "\n");
  std::string text = ReadFile(file);
  EXPECT_NE(text.find("## 已知能力的 JSON 形式"), std::string::npos);  // the template's own heading stays
  size_t section = text.find("\n# 已知能力\n\n> 环境信息\n> Cloud: aws\n> Env: e2e (127.0.0.1:");
  ASSERT_NE(section, std::string::npos) << text;
  EXPECT_NE(text.find("> Project: Game (34)\n", section), std::string::npos);
  EXPECT_LT(text.find("## 封禁", section), text.find("## 角色列表", section));
  auto cache = nlohmann::json::parse(ReadFile(opts.cache_path));
  EXPECT_EQ(cache["envs"]["e2e"]["clouds"]["aws"]["merchants"]["4"]["projects"]["34"]["open_api"]["items"].size(), 2u);

  ASSERT_TRUE(RunUpdateSkill(ctx_, opts).ok());
  std::string again = ReadFile(file);
  EXPECT_EQ(again.find("\n# 已知能力\n"), again.rfind("\n# 已知能力\n"));
}

}  // namespace
}  // namespace orvel::commands::game_operation
