/*
 * Tests the ability records and their cache: the JSON specification built from one ability, the
 * type words, the Markdown and JSON-lines renderings and their order, the parsing of the list
 * answer, and the cache file's load, entry and save round trip. The last test starts a second
 * UpdateCache from inside the first one's change callback and then checks that neither project's
 * entry is lost.
 */
#include "orvel-cli/game_operation/abilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "orvel-cli/game_operation/cache.h"
#include "orvel-cli/testing/lock_waiter.h"
#include "platform/testing/program.h"

namespace orvel::game_operation {
namespace {

TEST(AbilitySpecTest, BuildsSchemasWithTypesTitlesAndSortedKeys) {
  // The code, name and description are padded with spaces. One parameter has a blank code, and
  // "role_id" appears twice.
  OpenAPIMeta m{" query ",
                " 查询<角色> ",
                " d ",
                2,
                {{"role_id", "角色", " Long ", ""},
                 {" ", "blank", "int", ""},
                 {"tag", "", "text", "备注"},
                 {"role_id", "", "bool", ""}},
                {{"level", "等级", "int32", ""}}};
  EXPECT_EQ(AbilitySpecJson(m, false),
            R"({"code":"query","description":"d","name":"查询\u003c角色\u003e","params_schema":{"properties":)"
            R"({"role_id":{"type":"boolean","x-orvel":{"data_type":"bool"}},"tag":{"description":"备注",)"
            R"("type":"string","x-orvel":{"data_type":"text"}}},"required":[],"type":"object"},)"
            R"("return_type":{"code":2,"name":"多条数据"},"returns_schema":{"items":{"properties":{"level":)"
            R"({"title":"等级","type":"integer","x-orvel":{"data_type":"int32"}}},"type":"object"},"type":"array"}})");
  // Outside 0..2, return_type keeps its code, is named "未知", and its returns_schema begins with a
  // "description" key.
  m.return_type = 7;
  EXPECT_NE(
      AbilitySpecJson(m, false).find(R"("return_type":{"code":7,"name":"未知"},"returns_schema":{"description":)"),
      std::string::npos);
  // The type words are trimmed and matched without regard to case (" Long ", "INT64", "Boolean",
  // "JSON"). An empty word gives "string".
  struct Case {
    const char* word;
    const char* type;
  } cases[] = {{" Long ", "integer"}, {"INT64", "integer"}, {"Boolean", "boolean"}, {"decimal", "number"},
               {"list", "array"},     {"JSON", "object"},   {"text", "string"},     {"", "string"}};
  for (const Case& c : cases) EXPECT_EQ(JSONTypeOf(c.word), c.type) << c.word;
}

TEST(AbilityRenderTest, MarkdownAndLinesSortByNameThenCode) {
  // The fields feed the context lines: "Project: Game (34)" takes the last field as the project
  // name.
  skill::RenderContext ctx{"prod", "aws", "4", "34", "", "", "Game"};
  std::vector<OpenAPIMeta> items = {
      {"b", "same", "", 0, {}, {}}, {"a", "same", "", 1, {}, {}}, {"z\ncode", "", "", 0, {}, {}}};
  // The item with an empty name sorts before the two named "same", so it is rendered first. Its
  // title is the code with the newline shown as a space.
  std::string md = RenderAbilitiesMarkdown(ctx, "T", items);
  EXPECT_TRUE(
      md.starts_with("# 已知能力\n\n> 环境信息\n> Cloud: aws\n> Env: prod\n> Merchant: 4\n"
                     "> Project: Game (34)\n> 更新时间: T\n\n## z code\n\n```json\n{\n  \"code\": \"z\\ncode\",\n"))
      << md;
  // With equal names the code decides, so "a" comes before "b".
  EXPECT_LT(md.find("\"code\": \"a\""), md.find("\"code\": \"b\""));
  EXPECT_TRUE(md.ends_with("\n}\n```\n\n"));
  // The context block is the same length with or without items, so md's offset finds where the
  // empty list's placeholder line starts.
  EXPECT_EQ(RenderAbilitiesMarkdown(ctx, "T", {}).substr(md.find("\n\n## ") + 2), "> 无能力数据\n");
  std::ostringstream lines;
  ASSERT_TRUE(WriteAbilityLines(lines, items).ok());
  std::string text = lines.str();
  // Three items give exactly three line feeds. The code's newline is escaped inside the JSON, so
  // each specification stays on one line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_TRUE(text.starts_with(R"({"code":"z\ncode","description":"","name":"",)")) << text;
}

TEST(AbilityListTest, ParsesListAndRejectsWrongTypes) {
  auto list = ParseOpenAPIList(
      R"({"items":[{"code":"c","return_type":2,"params":[{"code":"p","data_type":"int"}]}],"total":1})");
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0].params[0].data_type, "int");
  // A "null" answer is accepted. A number where the code string belongs is rejected with the fixed
  // prefix.
  EXPECT_TRUE(ParseOpenAPIList("null").ok());
  auto bad = ParseOpenAPIList(R"({"items":[{"code":5}]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().text().starts_with("解析 open_api/list 响应失败: ")) << bad.error().text();
}

TEST(AbilityCacheTest, KeepsOtherEntriesAndWritesMapsInByteOrder) {
  platform::testing::TempDir dir;
  const std::string path = dir.Join("sub/game_operation.json");
  auto cache = LoadCache(path);
  ASSERT_TRUE(cache.ok());
  // Empty raw data is stored as the parsed empty-list object, not as a string, as the check on
  // merchant "9" shows.
  SetEntry(*cache, {"prod", "aws", "9", "90"}, MakeOpenAPIEntry({}, ""));
  SetEntry(*cache, {"prod", "aws", "10", "100"},
           OpenAPIEntry{"T", {{"c", "n", "", 0, {}, {}}}, R"({"items":[],"total":0})"});
  ASSERT_TRUE(SaveCache(path, *cache).ok());
  auto back = LoadCache(path);
  ASSERT_TRUE(back.ok());
  const auto& merchants = (*back)["envs"]["prod"]["clouds"]["aws"]["merchants"];
  // "9" was set first, yet "10" is written first, because the keys are sorted byte-wise ("1" <
  // "9") and not kept in insertion order.
  EXPECT_EQ(merchants.begin().key(), "10");
  EXPECT_EQ(merchants["9"]["projects"]["90"]["open_api"]["raw"],
            nlohmann::ordered_json::parse(R"({"items":[],"total":0})"));
  EXPECT_EQ(merchants["10"]["projects"]["100"]["open_api"]["items"][0]["code"], "c");
  const std::string text = platform::testing::ReadFile(path);
  EXPECT_TRUE(text.starts_with("{\n  \"envs\": {\n"));
  EXPECT_TRUE(text.ends_with("}\n"));
  // A truncated file makes LoadCache fail with the parse message that names the path.
  dir.WriteFile("bad.json", "{");
  EXPECT_TRUE(
      LoadCache(dir.Join("bad.json")).error().text().starts_with("解析缓存 " + dir.Join("bad.json") + " 失败: "));
}

// As for big_data.json: a second update_skill run that starts while the
// first is between its read and its write waits for it, and both projects'
// lists stay.
TEST(AbilityCacheTest, UpdatesAtOnceKeepEveryEntry) {
  platform::testing::TempDir dir;
  const std::string path = dir.Join("state/game_operation.json");
  // The flag is atomic because the waiting helper polls it from the first thread while the second
  // thread sets it.
  std::atomic<bool> second_done{false};
  std::thread second;
  platform::Status first = UpdateCache(path, [&](nlohmann::ordered_json& cache) {
    second = std::thread([&] {
      EXPECT_TRUE(UpdateCache(path, [](nlohmann::ordered_json& c) {
                    SetEntry(c, {"prod", "aws", "4", "35"}, MakeOpenAPIEntry({}, ""));
                    return platform::OkStatus();
                  }).ok());
      second_done = true;
    });
    // The first update holds the lock here. It waits until the helper sees a waiter on path +
    // ".lock", or until the second update has finished, and only then adds project 34.
    EXPECT_TRUE(orvel::testing::WaitUntilLockWaiterOr(path + ".lock", [&] { return second_done.load(); }))
        << "the second update did not wait for the first";
    SetEntry(cache, {"prod", "aws", "4", "34"}, MakeOpenAPIEntry({}, ""));
    return platform::OkStatus();
  });
  // The thread captures locals by reference, so it is joined before they go out of scope. It is
  // not joinable if the callback never ran.
  if (second.joinable()) second.join();
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto both = LoadCache(path);
  ASSERT_TRUE(both.ok());
  const auto& projects = (*both)["envs"]["prod"]["clouds"]["aws"]["merchants"]["4"]["projects"];
  EXPECT_TRUE(projects.contains("34")) << projects.dump();
  EXPECT_TRUE(projects.contains("35")) << projects.dump();
}

}  // namespace
}  // namespace orvel::game_operation
