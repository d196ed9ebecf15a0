/*
 * Tests RunBigDataUpdateSkill through a Fixture. The fixture's fetch returns fixed lists and
 * counts its calls, and its home and work directories are temporary folders. The checks are: a
 * project install is chosen over a global one unless --global is set, both sections are rewritten,
 * the file mode is kept, the global copy is left alone, and bad --ai values are refused before any
 * fetch.
 */
#include "orvel-cli/commands/known_data/update_skill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "orvel-cli/skill/install.h"
#include "platform/testing/program.h"

namespace orvel::commands::known_data {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

struct Fixture {
  TempDir home, cwd;
  std::ostringstream out;
  int fetches = 0;
  // The dashboard list uses a numeric id (7) and the chart list uses a string id ("9"). Both are
  // expected to appear in the tables as plain 7 and 9.
  KnownDataFetch data{{"prod", "aws", "4", "34", "console.example", "Shop", "Game"},
                      {"2026-06-11T06:32:35Z", R"([{"id":7,"name":"DAU"}])", R"([{"id":"9","name":"留存"}])"}};

  UpdateSkillOptions Options(std::string ai, bool global = false) {
    return UpdateSkillOptions{.out = &out,
                              .ai = std::move(ai),
                              .global = global,
                              .fetch =
                                  [this](const platform::cancel::Context&) {
                                    // Counts calls so tests can prove which checks run before the
                                    // fetch.
                                    ++fetches;
                                    return platform::Result<KnownDataFetch>(data);
                                  },
                              .home_dir = [this] { return platform::Result<std::string>(home.path()); },
                              .work_dir = [this] { return platform::Result<std::string>(cwd.path()); }};
  }
};

// Both installs exist. Without --global the cwd copy is rewritten and the home copy keeps its
// "尚未填充" placeholder. chmod 0600 before the run, checked after it, shows the rewrite keeps the
// file's mode.
TEST(BigDataUpdateSkillTest, RewritesBothSectionsOfTheProjectInstall) {
  Fixture f;
  ASSERT_TRUE(skill::Install({f.cwd.path()}, "cursor").ok());
  ASSERT_TRUE(skill::Install({f.home.path(), true}, "cursor").ok());
  const std::string dir = f.cwd.Join(".cursor/skills/orvel-cli");
  ASSERT_EQ(::chmod((dir + "/chart-data/SKILL.md").c_str(), 0600), 0);
  ASSERT_TRUE(RunBigDataUpdateSkill({}, f.Options("cursor")).ok());
  EXPECT_EQ(f.out.str(), "location: local\nupdated_skill: " + dir + "/chart-data/SKILL.md\nupdated_skill: " + dir +
                             "/dashboard-data/SKILL.md\n");
  std::string chart = ReadFile(dir + "/chart-data/SKILL.md");
  EXPECT_TRUE(
      chart.ends_with("\n\n# 已知数据\n\n> 环境信息\n> Cloud: aws\n> Env: prod (console.example)\n"
                      "> Merchant: Shop (4)\n> Project: Game (34)\n> 更新时间: 2026-06-11T06:32:35Z\n\n"
                      "## Chart\n\n| name | id |\n|------|----|\n| 留存 | 9 |\n"))
      << chart;
  EXPECT_EQ(chart.find("尚未填充"), std::string::npos);
  EXPECT_TRUE(ReadFile(dir + "/dashboard-data/SKILL.md")
                  .ends_with("## Dashboard\n\n| name | id |\n|------|----|\n| DAU | 7 |\n"));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/chart-data/SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(f.home.ReadFile(".cursor/skills/orvel-cli/chart-data/SKILL.md").find("尚未填充"), std::string::npos);

  f.out.str("");
  // The same data with global set picks the home install.
  ASSERT_TRUE(RunBigDataUpdateSkill({}, f.Options("cursor", true)).ok());
  EXPECT_TRUE(f.out.str().starts_with("location: global\n"));
}

// A blank --ai and "all" fail with zero fetches. "gemini" with nothing installed has already
// fetched once, because the install lookup comes after the fetch. Its error names the cwd path,
// then the home path.
TEST(BigDataUpdateSkillTest, RefusesBadTypesBeforeFetchingAndNamesBothPathsWhenNothingIsInstalled) {
  Fixture f;
  EXPECT_EQ(RunBigDataUpdateSkill({}, f.Options(" ")).error().text(), "[INP_MISSING] --ai 必填");
  EXPECT_EQ(RunBigDataUpdateSkill({}, f.Options("all")).error().text(),
            "[INP_INVALID] --ai 不支持 all，请指定具体 AI assistant");
  EXPECT_EQ(f.fetches, 0);
  auto none = RunBigDataUpdateSkill({}, f.Options("gemini"));
  EXPECT_EQ(none.error().text(), "未找到已安装 skill：ai=gemini；已检查 " + f.cwd.path() +
                                     "/.gemini/skills/orvel-cli/SKILL.md 和 " + f.home.path() +
                                     "/.gemini/skills/orvel-cli/SKILL.md");
  EXPECT_EQ(f.fetches, 1);
}

}  // namespace
}  // namespace orvel::commands::known_data
