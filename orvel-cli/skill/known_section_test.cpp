#include "orvel-cli/skill/known_section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/program.h"

namespace orvel::skill {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

const RenderContext kContext{"prod", "aws", "4", "34", "console.example", "Demo", ""};

TEST(KnownDataRenderTest, RendersSortedEscapedTablesWithExactIds) {
  KnownDataLists lists{"2026-06-11T06:32:35Z", "[]",
                       R"([{"name":"b|x","id":" 7 "},{"name":"a\nb","id":9},{"name":"a\nb","id":10},)"
                       R"({"name":"z","id":12345678901234567890123},{"id":1}])"};
  auto both = RenderKnownDataMarkdown(kContext, KnownDataScope::kBoth, lists);
  ASSERT_TRUE(both.ok()) << both.error().text();
  EXPECT_EQ(*both,
            "# 已知数据\n\n"
            "> 环境信息\n> Cloud: aws\n> Env: prod (console.example)\n> Merchant: Demo (4)\n> Project: 34\n"
            "> 更新时间: 2026-06-11T06:32:35Z\n\n"
            "## Dashboard\n\n> 无 dashboard 数据\n\n"
            "## Chart\n\n| name | id |\n|------|----|\n"
            "|  | 1 |\n| a b | 10 |\n| a b | 9 |\n| b\\|x | 7 |\n| z | 12345678901234567890123 |\n");
  auto charts_only = RenderKnownDataMarkdown(kContext, KnownDataScope::kCharts, {"t", "not json", "[]"});
  ASSERT_FALSE(charts_only.ok());
  EXPECT_TRUE(charts_only.error().text().starts_with("解析 dashboards 失败: ")) << charts_only.error().text();
  EXPECT_EQ(LabelWithID(" ", " 5 "), "5");
  EXPECT_EQ(EscapeMarkdownTableCell(" a\\b\r\n"), "a\\\\b");
}

TEST(ReplaceSectionTest, MarkerCountsOnlyAsWholeLine) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"placeholder replaced", "intro\n\n# 已知数据\n\n> 尚未填充\n", "intro\n\n# 已知数据\nNEW\n"},
      {"no marker appends", "intro\n\n\n", "intro\n\n# 已知数据\nNEW\n"},
      {"file starts with marker", "# 已知数据\nold\n", "\n\n# 已知数据\nNEW\n"},
      {"heading that merely contains it", "## 已知数据的来源\ntext\n# 已知数据\r\nold",
       "## 已知数据的来源\ntext\n\n# 已知数据\nNEW\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.WriteFile("f.md", c.before);
    ASSERT_TRUE(ReplaceSection(path, "# 已知数据\nNEW\n\n", {kKnownDataMarker}, "").ok()) << c.name;
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
  std::string legacy = dir.WriteFile("g.md", "x\n# 已知开放接口\nold\n");
  ASSERT_TRUE(ReplaceSection(legacy, "# 已知能力\nnew", {"# 已知能力", "# 已知开放接口"}, "").ok());
  EXPECT_EQ(ReadFile(legacy), "x\n\n# 已知能力\nnew\n");
  EXPECT_TRUE(ReplaceSection(dir.Join("missing.md"), "s", {kKnownDataMarker}, "")
                  .error()
                  .text()
                  .starts_with("读取 skill 文档失败: "));
}

// A skill file may be a link planted by a cloned repository, pointing out of
// it: the link is replaced, and what it pointed at stays as it was.
TEST(ReplaceSectionTest, KeepsModeAndReplacesASymlinkWithoutWritingThroughIt) {
  TempDir dir;
  std::string plain = dir.WriteFile("plain.md", "p\n");
  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceSection(plain, "# 已知数据\n", {kKnownDataMarker}, "bundled\n").ok());
  struct stat st {};
  ASSERT_EQ(::lstat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(plain), "p\n\n# 已知数据\n");

  // A link is neither written nor read through: the bundle's text stands in
  // for it, so nothing of a private file reaches the skill.
  std::string outside = dir.WriteFile("outside/id_ed25519", "PRIVATE KEY\n");
  ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
  std::string link = dir.Join("link.md");
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ReplaceSection(link, "# 已知数据\n", {kKnownDataMarker}, "bundled\n").ok());
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(link), "bundled\n\n# 已知数据\n");
  EXPECT_EQ(ReadFile(outside), "PRIVATE KEY\n");
}

TEST(ResolveInstalledSkillTest, ProjectWinsThenHomeAndGlobalIgnoresProject) {
  TempDir home, cwd;
  auto none = ResolveInstalledSkill("claude", false, home.path(), cwd.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "未找到已安装 skill：ai=claude；已检查 " + cwd.path() +
                                     "/.claude/skills/orvel-cli/SKILL.md 和 " + home.path() +
                                     "/.claude/skills/orvel-cli/SKILL.md");
  home.WriteFile(".claude/skills/orvel-cli/SKILL.md", "x");
  auto from_home = ResolveInstalledSkill("claude", false, home.path(), cwd.path());
  ASSERT_TRUE(from_home.ok());
  EXPECT_TRUE(from_home->global);
  cwd.WriteFile(".claude/skills/orvel-cli/SKILL.md", "x");
  cwd.WriteFile(".claude/skills/orvel-cli/dashboard-data/SKILL.md", "x");
  auto local = ResolveInstalledSkill("claude", false, home.path(), cwd.path());
  ASSERT_TRUE(local.ok());
  EXPECT_FALSE(local->global);
  auto targets = KnownDataTargets(local->site);
  ASSERT_TRUE(targets.ok()) << targets.error().text();
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ((*targets)[0].scope, KnownDataScope::kDashboards);
  EXPECT_TRUE(ResolveInstalledSkill("claude", true, home.path(), cwd.path())->global);
  TempDir empty_home;
  EXPECT_TRUE(ResolveInstalledSkill("claude", true, empty_home.path(), cwd.path())
                  .error()
                  .text()
                  .starts_with("未找到全局已安装 skill：ai=claude；已检查 "));
}

// A link where none is followed is refused at every level, dangling or not,
// with the code and what to do: in a project anywhere from the project
// folder down; in the home a link at the skill folder that leads to no
// folder. It never counts as no install (which would hand a project's
// update to the home's).
TEST(ResolveInstalledSkillTest, RefusesLinksAProjectCarriesOrTheSkillFolderIs) {
  const std::string remedy = "；删除该链接后重新执行 orvel-cli skill install --ai claude";
  const struct {
    const char* folder;
    bool in_home;
    const char* target;  // below `outside`, "" for itself
    const char* error;
  } cases[] = {
      {".claude", false, "", "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "},
      {".claude", false, "gone", "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: "},
      {".claude/skills", false, "", "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "},
      {".claude/skills/orvel-cli", false, "", "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "},
      {".claude/skills/orvel-cli", false, "gone", "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: "},
      {".claude/skills/orvel-cli", true, "SKILL.md", "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "},
  };
  for (const auto& c : cases) {
    TempDir home, cwd, outside;
    if (!c.in_home) home.WriteFile(".claude/skills/orvel-cli/SKILL.md", "x");
    outside.WriteFile("skills/orvel-cli/SKILL.md", "x");
    outside.WriteFile("orvel-cli/SKILL.md", "x");
    outside.WriteFile("SKILL.md", "x");
    const std::string link = (c.in_home ? home : cwd).Join(c.folder);
    const std::string target = outside.Join(c.target);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    auto found = ResolveInstalledSkill("claude", c.in_home, home.path(), cwd.path());
    ASSERT_FALSE(found.ok()) << link << " -> " << target << ": took " << found->site.dir();
    EXPECT_EQ(found.error().text(), c.error + link + " -> " + target + remedy + (c.in_home ? " --global" : ""));
  }
  // A link at the entry file itself still counts as an install: the skill
  // writers replace such links, never reading them.
  TempDir home, cwd, outside;
  cwd.WriteFile(".claude/skills/orvel-cli/x", "x");
  ASSERT_EQ(::symlink(outside.Join("gone").c_str(), cwd.Join(".claude/skills/orvel-cli/SKILL.md").c_str()), 0);
  auto local = ResolveInstalledSkill("claude", false, home.path(), cwd.path());
  ASSERT_TRUE(local.ok()) << local.error().text();
  EXPECT_EQ(local->site.base().path, cwd.path());
}

// A home whose agent folders a dotfiles manager linked elsewhere: the links
// up to the skill folder are the person's and are followed, from the home
// and when the working directory is the home; the files are found through
// them. A link below the skill folder is still refused there.
TEST(ResolveInstalledSkillTest, FollowsTheHomesOwnLinksUpToTheSkillFolder) {
  const struct {
    std::vector<std::pair<std::string, std::string>> links;  // link in the home -> folder of dotfiles
    std::string skill;                                       // where the skill lies below dotfiles
  } layouts[] = {
      {{{".claude", "claude"}}, "claude/skills/orvel-cli"},
      {{{".claude/skills", "skills"}}, "skills/orvel-cli"},
      {{{".claude", "claude"}, {"claude/skills", "shared-skills"}}, "shared-skills/orvel-cli"},
      {{{".claude/skills/orvel-cli", "stowed/orvel-cli"}}, "stowed/orvel-cli"},
  };
  for (const auto& l : layouts) {
    TempDir home, cwd, dotfiles;
    dotfiles.WriteFile(l.skill + "/SKILL.md", "x");
    dotfiles.WriteFile(l.skill + "/chart-data/SKILL.md", "x");
    for (const auto& [link, target] : l.links) {
      // "claude/skills" is a link inside the dotfiles folder itself.
      const std::string at = link.starts_with(".") ? home.Join(link) : dotfiles.Join(link);
      std::filesystem::create_directories(std::filesystem::path(at).parent_path());
      ASSERT_EQ(::symlink(dotfiles.Join(target).c_str(), at.c_str()), 0) << at;
    }
    for (const std::string& from : {cwd.path(), home.path()}) {
      auto found = ResolveInstalledSkill("claude", false, home.path(), from);
      ASSERT_TRUE(found.ok()) << l.skill << " from " << from << ": " << found.error().text();
      EXPECT_EQ(found->global, from != home.path());
      EXPECT_EQ(found->site.dir(), home.Join(".claude/skills/orvel-cli"));
      auto targets = KnownDataTargets(found->site);
      ASSERT_TRUE(targets.ok()) << targets.error().text();
      ASSERT_EQ(targets->size(), 1u) << l.skill;
      EXPECT_EQ(ReadFile((*targets)[0].path), "x");
    }
    ASSERT_EQ(::symlink(cwd.path().c_str(), dotfiles.Join(l.skill + "/dashboard-data").c_str()), 0);
    auto found = ResolveInstalledSkill("claude", true, home.path(), cwd.path());
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(KnownDataTargets(found->site)
                    .error()
                    .text()
                    .starts_with("[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " +
                                 home.Join(".claude/skills/orvel-cli/dashboard-data") + " -> "));
  }
  // The person's link at the skill folder whose folder is gone holds no
  // install, as their links above it do.
  TempDir home, cwd, dotfiles;
  std::filesystem::create_directories(home.Join(".claude/skills"));
  ASSERT_EQ(::symlink(dotfiles.Join("gone").c_str(), home.Join(".claude/skills/orvel-cli").c_str()), 0);
  EXPECT_TRUE(ResolveInstalledSkill("claude", true, home.path(), cwd.path())
                  .error()
                  .text()
                  .starts_with("未找到全局已安装 skill：ai=claude；已检查 "));
}

}  // namespace
}  // namespace orvel::skill
