#include "orvel-cli/commands/skill/skill.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/testing/program.h"

namespace orvel::commands::skill {
namespace {

using platform::testing::TempDir;

struct Dirs {
  TempDir home, cwd;
  std::ostringstream out;
  SkillIO io() {
    return SkillIO{.out = &out,
                   .home_dir = [this] { return platform::Result<std::string>(home.path()); },
                   .work_dir = [this] { return platform::Result<std::string>(cwd.path()); }};
  }
};

TEST(SkillCommandsTest, InstallAndUninstallReportEveryTool) {
  Dirs d;
  ASSERT_TRUE(RunInstall({.io = d.io(), .ai = "kiro", .global = true}).ok());
  EXPECT_EQ(d.out.str(), "Installed orvel-cli skill (~):\n  + kiro          " + d.home.path() +
                             "/.kiro/steering/orvel-cli\n\nRestart your AI coding assistant before using the skill.\n");
  d.out.str("");
  ASSERT_TRUE(RunUninstall({.io = d.io(), .ai = "kiro", .global = false}).ok());
  EXPECT_EQ(d.out.str(), "Uninstalled orvel-cli skill (" + d.cwd.path() + "):\n    kiro          " + d.cwd.path() +
                             "/.kiro/steering/orvel-cli\n");
  auto bad = RunInstall({.io = d.io(), .ai = "Codex"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unsupported ai type \"Codex\"");
}

TEST(SkillCommandsTest, ListShowsProjectThenHomeUnlessTheyAreOne) {
  Dirs d;
  ASSERT_TRUE(RunInstall({.io = d.io(), .ai = "claude", .global = true}).ok());
  d.out.str("");
  ASSERT_TRUE(RunList({.io = d.io(), .global = false}).ok());
  std::string text = d.out.str();
  EXPECT_TRUE(text.starts_with("orvel-cli skill status (" + d.cwd.path() + "):\n  claude        not installed " +
                               d.cwd.path() + "/.claude/skills/orvel-cli\n"))
      << text;
  EXPECT_NE(text.find("\n\norvel-cli skill status (" + d.home.path() + "):\n  claude        installed     "),
            std::string::npos)
      << text;
  d.out.str("");
  SkillIO same = d.io();
  same.work_dir = [&d] { return platform::Result<std::string>(d.home.path() + "/"); };
  ASSERT_TRUE(RunList({.io = same, .global = false}).ok());
  EXPECT_EQ(d.out.str().find("\n\n"), std::string::npos);
  d.out.str("");
  ASSERT_TRUE(RunList({.io = d.io(), .global = true}).ok());
  EXPECT_TRUE(d.out.str().starts_with("orvel-cli skill status (~):\n"));
}

}  // namespace
}  // namespace orvel::commands::skill
