#include "orvel-cli/commands/skill/skill.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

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

// A project whose .claude links to a team's shared folder: the listing shows
// that tool refused with the coded way forward (the link's bytes made
// visible), every other tool as it is, and succeeds. A home folder that
// cannot be looked at (a link to itself) leaves that tool's state unknown,
// with the link named and what to do about it.
TEST(SkillCommandsTest, ListShowsARefusedToolAndEveryOther) {
  Dirs d;
  TempDir team;
  const std::string target = team.Join("shared\x1b]0;pwned\x07\nx");
  ASSERT_TRUE(std::filesystem::create_directories(target));
  ASSERT_EQ(::symlink(target.c_str(), d.cwd.Join(".claude").c_str()), 0);
  ASSERT_EQ(::symlink(".cursor", d.home.Join(".cursor").c_str()), 0);
  ASSERT_TRUE(RunInstall({.io = d.io(), .ai = "cursor"}).ok());
  d.out.str("");
  ASSERT_TRUE(RunList({.io = d.io(), .global = false}).ok());
  const std::string text = d.out.str();
  const std::string cwd = d.cwd.path();
  EXPECT_TRUE(text.starts_with("orvel-cli skill status (" + cwd + "):\n  claude        refused       " + cwd +
                               "/.claude/skills/orvel-cli\n    [IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " +
                               cwd + "/.claude -> " + team.path() +
                               "/shared\\x1b]0;pwned\\x07\\nx；删除该链接后重新执行 orvel-cli skill install --ai "
                               "claude\n  cursor        installed     " +
                               cwd + "/.cursor/skills/orvel-cli\n  windsurf      not installed "))
      << text;
  EXPECT_NE(text.find("\n\norvel-cli skill status (" + d.home.path() + "):\n  claude        not installed " +
                      d.home.path() + "/.claude/skills/orvel-cli\n  cursor        unknown       " + d.home.path() +
                      "/.cursor/skills/orvel-cli\n    [IO_READ_FAILED] skill 目录是循环的符号链接，无法读取: " +
                      d.home.path() +
                      "/.cursor -> .cursor；修复该链接，或删除该链接后重新执行 orvel-cli skill install --ai cursor "
                      "--global\n  windsurf      not installed "),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 18 + 1 + 2 + 18) << text;
}

// --ai all with one tool refused installs the other 17, shows the refused
// one with its coded error, and fails with that error at the end. The same
// tool asked for alone fails with its error and prints nothing.
TEST(SkillCommandsTest, InstallAllInstallsWhatItCanAndFailsAtTheEnd) {
  Dirs d;
  TempDir dotfiles;
  const std::string link = d.home.Join(".cursor");
  ASSERT_EQ(::symlink(dotfiles.Join("cursor").c_str(), link.c_str()), 0);
  const std::string refusal =
      "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + link + " -> " + dotfiles.Join("cursor") +
      "；恢复链接指向的目录，或删除该链接后重新执行 orvel-cli skill install --ai cursor --global";
  auto one = RunInstall({.io = d.io(), .ai = "cursor", .global = true});
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().text(), "install cursor: " + refusal);
  EXPECT_EQ(d.out.str(), "");

  auto all = RunInstall({.io = d.io(), .ai = "all", .global = true});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().text(), "install cursor: " + refusal);
  const std::string home = d.home.path();
  const std::string text = d.out.str();
  EXPECT_TRUE(text.starts_with("Installed orvel-cli skill (~):\n  + claude        " + home +
                               "/.claude/skills/orvel-cli\n  ! cursor        " + home +
                               "/.cursor/skills/orvel-cli\n    " + refusal + "\n  + windsurf      " + home +
                               "/.windsurf/skills/orvel-cli\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("  + augment       " + home +
                     "/.augment/skills/orvel-cli\n\nRestart your AI coding assistant before using the skill.\n"))
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '+'), 17) << text;
}

// Uninstall goes through the tools as install does: beside a home link
// that loops, install and uninstall of all tools do the other 17, show the
// failed one with its coded error and way forward, and fail with it at the
// end; the same tool asked for alone fails with its error and prints
// nothing.
TEST(SkillCommandsTest, UninstallAllRemovesWhatItCanAndFailsAtTheEnd) {
  Dirs d;
  const std::string home = d.home.path();
  ASSERT_EQ(::symlink(".claude", d.home.Join(".claude").c_str()), 0);
  auto loop = [&](const std::string& command) {
    return "[IO_READ_FAILED] skill 目录是循环的符号链接，无法读取: " + home +
           "/.claude -> .claude；修复该链接，或删除该链接后重新执行 orvel-cli skill " + command +
           " --ai claude --global";
  };
  auto installed = RunInstall({.io = d.io(), .ai = "all", .global = true});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text(), "install claude: " + loop("install"));
  const std::string install_text = d.out.str();
  EXPECT_EQ(std::count(install_text.begin(), install_text.end(), '+'), 17) << install_text;

  d.out.str("");
  auto one = RunUninstall({.io = d.io(), .ai = "claude", .global = true});
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().text(), "uninstall claude: " + loop("uninstall"));
  EXPECT_EQ(d.out.str(), "");

  auto all = RunUninstall({.io = d.io(), .ai = "all", .global = true});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().text(), "uninstall claude: " + loop("uninstall"));
  const std::string text = d.out.str();
  EXPECT_TRUE(text.starts_with("Uninstalled orvel-cli skill (~):\n  ! claude        " + home +
                               "/.claude/skills/orvel-cli\n    " + loop("uninstall") + "\n  - cursor        " + home +
                               "/.cursor/skills/orvel-cli\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\n  - augment       " + home + "/.augment/skills/orvel-cli\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 17) << text;

  // Run again, nothing is left to remove: the rows say so, the loop still fails.
  d.out.str("");
  ASSERT_FALSE(RunUninstall({.io = d.io(), .ai = "all", .global = true}).ok());
  EXPECT_NE(d.out.str().find("\n    cursor        " + home + "/.cursor/skills/orvel-cli\n"), std::string::npos)
      << d.out.str();
}

}  // namespace
}  // namespace orvel::commands::skill
