#include "orvel-cli/skill/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/testing/program.h"

namespace orvel::skill {
namespace {

using platform::testing::ModeOf;
using platform::testing::ReadFile;
using platform::testing::TempDir;

TEST(SkillTypesTest, ParseIsExactAndAllIsNoPlatform) {
  EXPECT_EQ(SupportedAITypes().size(), 19u);
  EXPECT_EQ(SupportedAITypes().back(), "all");
  for (const char* bad : {"Codex", " codex", "codex ", "", "azure"}) {
    auto t = ParseAIType(bad);
    ASSERT_FALSE(t.ok()) << bad;
    EXPECT_EQ(t.error().text(), std::string("unsupported ai type \"") + bad + "\"");
  }
  EXPECT_TRUE(ParseAIType("all").ok());
  EXPECT_FALSE(PlatformFor("all").ok());
  EXPECT_EQ(PlatformsFor("all")->size(), 18u);
  EXPECT_EQ(PlatformFor("copilot")->InstalledPath("/p/"), "/p/.github/prompts/orvel-cli/PROMPT.md");
}

// The home is the home under any name that leads to it; its subfolders, a
// sibling and a folder that does not exist are projects.
TEST(SkillBaseTest, TheHomeUnderAnyNameIsTheHome) {
  TempDir home, other;
  ::mkdir(home.Join("proj").c_str(), 0755);
  const std::string link = other.Join("u");
  ASSERT_EQ(::symlink(home.path().c_str(), link.c_str()), 0);
  const struct {
    std::string path, home;
    bool is_home;
  } cases[] = {
      {home.path(), home.path(), true},
      {home.path() + "/", home.path(), true},
      {home.path(), home.path() + "/", true},
      {home.path(), link, true},  // HOME through a link, the working directory without
      {link, home.path(), true},
      {home.Join("proj"), home.path(), false},
      {home.Join("proj"), link, false},
      {other.path(), home.path(), false},
      {"/nonexistent/u", "/nonexistent/u", true},
      {"/nonexistent/u", "/nonexistent/v", false},
      {home.path(), "", false},
      {home.path(), " ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SkillBaseAt(c.path, c.home).home, c.is_home) << c.path << " / " << c.home;
    EXPECT_EQ(SkillBaseAt(c.path, c.home).path, c.path);
  }
}

TEST(SkillInstallTest, InstallsVariantWithModesAndReplacesEarlierInstall) {
  TempDir base;
  auto done = Install(SkillBase{base.path()}, "copilot");
  ASSERT_TRUE(done.ok()) << done.error().text();
  ASSERT_EQ(done->size(), 1u);
  const std::string dir = base.Join(".github/prompts/orvel-cli");
  EXPECT_EQ((*done)[0].path, dir);
  EXPECT_TRUE(ReadFile(dir + "/PROMPT.md").find("<your-ai-type>") != std::string::npos);
  EXPECT_EQ(::access((dir + "/SKILL.md").c_str(), F_OK), -1);  // the root file is renamed
  EXPECT_EQ(ModeOf(dir + "/chart-data/SKILL.md"), 0644u);      // nested ones keep their name
  EXPECT_EQ(ModeOf(dir + "/scripts/orvel-cli.sh"), 0755u);
  EXPECT_EQ(ModeOf(dir + "/scripts/orvel-cli.ps1"), 0644u);
  EXPECT_EQ(ModeOf(dir + "/helvane-sdk/references"), 0755u);

  const std::string first = ReadFile(dir + "/chart-data/SKILL.md");
  base.WriteFile(".github/prompts/orvel-cli/chart-data/SKILL.md", first + "\n| a | 1 |\n");
  base.WriteFile(".github/prompts/orvel-cli/user-notes.md", "mine");
  ASSERT_TRUE(Install(SkillBase{base.path()}, "copilot").ok());
  EXPECT_EQ(ReadFile(dir + "/chart-data/SKILL.md"), first);
  EXPECT_EQ(::access((dir + "/user-notes.md").c_str(), F_OK), -1);
}

TEST(SkillInstallTest, AllUsesCodexVariantOnlyForCodexAndListFollowsEntryFile) {
  TempDir base;
  ASSERT_TRUE(Install(SkillBase{base.path()}, "all").ok());
  EXPECT_NE(base.ReadFile(".codex/skills/orvel-cli/SKILL.md").find("--ai codex"), std::string::npos);
  EXPECT_EQ(base.ReadFile(".claude/skills/orvel-cli/SKILL.md").find("--ai codex"), std::string::npos);
  auto removed = Uninstall(SkillBase{base.path()}, "claude");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE((*removed)[0].removed);
  EXPECT_FALSE((*Uninstall(SkillBase{base.path()}, "claude"))[0].removed);

  // Only the entry file counts: a directory standing in for it does too.
  ASSERT_TRUE(Uninstall(SkillBase{base.path()}, "cursor").ok());
  ::mkdir(base.Join(".cursor").c_str(), 0755);
  ::mkdir(base.Join(".cursor/skills").c_str(), 0755);
  ::mkdir(base.Join(".cursor/skills/orvel-cli").c_str(), 0755);
  ::mkdir(base.Join(".cursor/skills/orvel-cli/SKILL.md").c_str(), 0755);
  auto list = List(SkillBase{base.path()});
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 18u);
  for (const Status& s : *list) {
    EXPECT_EQ(s.installed, s.platform.Type() != "claude") << s.platform.Type();
    EXPECT_EQ(s.path, s.platform.InstallDir(base.path()));
  }
  EXPECT_EQ(Install(SkillBase{"  "}, "codex").error().text(), "base dir is required");
}

// What a kill during `skill install` leaves, planted by hand: a half-written
// bundle beside the install folder is never counted as installed and is
// cleared away; the former install that a kill left aside (with its filled
// known-data section) is put back whole.
TEST(SkillInstallTest, ListAndInstallClearWhatAKilledInstallLeft) {
  TempDir base;
  const std::string parent = base.Join(".claude/skills");
  base.WriteFile(".claude/skills/.orvel-cli.new-Ab12Cd/SKILL.md", "half");
  auto list = List(SkillBase{base.path()});
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE((*list)[0].installed);
  EXPECT_NE(::access((parent + "/.orvel-cli.new-Ab12Cd").c_str(), F_OK), 0);

  ASSERT_TRUE(Install(SkillBase{base.path()}, "claude").ok());
  const std::string dir = parent + "/orvel-cli";
  const std::string filled = ReadFile(dir + "/chart-data/SKILL.md") + "\n| a | 1 |\n";
  base.WriteFile(".claude/skills/orvel-cli/chart-data/SKILL.md", filled);
  ASSERT_EQ(::rename(dir.c_str(), (parent + "/.orvel-cli.old-Zz9Yy8").c_str()), 0);  // killed mid-swap
  base.WriteFile(".claude/skills/.orvel-cli.new-Ab12Cd/SKILL.md", "new");
  list = List(SkillBase{base.path()});
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE((*list)[0].installed);
  EXPECT_EQ(ReadFile(dir + "/chart-data/SKILL.md"), filled);
  EXPECT_NE(::access((parent + "/.orvel-cli.new-Ab12Cd").c_str(), F_OK), 0);
  EXPECT_NE(::access((parent + "/.orvel-cli.old-Zz9Yy8").c_str(), F_OK), 0);

  // A finished re-install replaces the section as before.
  ASSERT_TRUE(Install(SkillBase{base.path()}, "claude").ok());
  EXPECT_EQ(ReadFile(dir + "/chart-data/SKILL.md") + "\n| a | 1 |\n", filled);
}

// Install, uninstall and list decide as update_skill does: the home's own
// links above the skill folder are followed (the install lands in the
// dotfiles folder); a project's link is refused by all three, and what it
// points at is neither written, removed nor counted. Install and list tell
// the refusal with the tool and go on with the other tools.
TEST(SkillInstallTest, LinksAreFollowedInTheHomeAndRefusedInAProject) {
  TempDir home, dotfiles;
  ::mkdir(dotfiles.Join("claude").c_str(), 0755);
  ASSERT_EQ(::symlink(dotfiles.Join("claude").c_str(), home.Join(".claude").c_str()), 0);
  const SkillBase in_home{home.path(), true};
  ASSERT_TRUE(Install(in_home, "claude").ok());
  EXPECT_NE(ReadFile(dotfiles.Join("claude/skills/orvel-cli/chart-data/SKILL.md")), "");
  EXPECT_TRUE((*List(in_home))[0].installed);
  EXPECT_TRUE((*Uninstall(in_home, "claude"))[0].removed);
  EXPECT_NE(::access(dotfiles.Join("claude/skills/orvel-cli").c_str(), F_OK), 0);

  TempDir project, outside;
  outside.WriteFile("skills/orvel-cli/SKILL.md", "theirs");
  ASSERT_EQ(::symlink(outside.path().c_str(), project.Join(".claude").c_str()), 0);
  const std::string refusal = "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + project.Join(".claude") + " -> " +
                              outside.path() + "；删除该链接后重新执行 orvel-cli skill install --ai claude";
  const SkillBase in_project{project.path()};
  auto installed = Install(in_project, "all");
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  ASSERT_EQ(installed->size(), 18u);
  for (const InstallResult& r : *installed) {
    EXPECT_EQ(r.path, r.platform.InstallDir(project.path()));
    if (r.platform.Type() == "claude") {
      ASSERT_TRUE(r.error.has_value());
      EXPECT_EQ(r.error->text(), refusal);
    } else {
      EXPECT_FALSE(r.error.has_value()) << r.platform.Type() << ": " << r.error->text();
      EXPECT_TRUE(std::filesystem::is_regular_file(r.platform.InstalledPath(project.path()))) << r.platform.Type();
    }
  }
  auto uninstalled = Uninstall(in_project, "all");
  ASSERT_TRUE(uninstalled.ok()) << uninstalled.error().text();
  for (const UninstallResult& r : *uninstalled) {
    EXPECT_EQ(r.removed, r.platform.Type() != "claude") << r.platform.Type();
    EXPECT_EQ(r.error.has_value() ? r.error->text() : "",
              r.platform.Type() == "claude"
                  ? "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + project.Join(".claude") + " -> " +
                        outside.path() + "；删除该链接后重新执行 orvel-cli skill uninstall --ai claude"
                  : "");
  }
  ASSERT_TRUE(Install(in_project, "all").ok());
  auto list = List(in_project);
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 18u);
  for (const Status& s : *list) {
    EXPECT_EQ(s.path, s.platform.InstallDir(project.path()));
    EXPECT_EQ(s.installed, s.platform.Type() != "claude") << s.platform.Type();
    EXPECT_EQ(s.error.has_value() ? s.error->text() : "", s.platform.Type() == "claude" ? refusal : "");
  }
  EXPECT_EQ(ReadFile(outside.Join("skills/orvel-cli/SKILL.md")), "theirs");
  EXPECT_EQ(platform::fs::EntryNames(outside.Join("skills")), std::vector<std::string>{"orvel-cli"});
}

// GNU stow folds a package into one link at the deepest folder that does not
// exist yet: ~/.claude/skills/orvel-cli itself when ~/.claude/skills does.
// That link is the person's: install writes into the folder it leads to,
// list counts it, uninstall empties that folder; the link stays throughout.
// Links among the skill's own files are still refused below it.
TEST(SkillInstallTest, AStowedSkillFolderInTheHomeIsWorkedThrough) {
  TempDir home, dotfiles;
  const std::string package = dotfiles.Join("claude/.claude/skills/orvel-cli");
  std::filesystem::create_directories(package);
  std::filesystem::create_directories(home.Join(".claude/skills"));
  const std::string link = home.Join(".claude/skills/orvel-cli");
  ASSERT_EQ(::symlink(package.c_str(), link.c_str()), 0);
  const SkillBase in_home{home.path(), true};

  auto installed = Install(in_home, "claude");
  ASSERT_TRUE(installed.ok());
  ASSERT_FALSE((*installed)[0].error.has_value()) << (*installed)[0].error->text();
  EXPECT_EQ((*installed)[0].path, link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_regular_file(package + "/chart-data/SKILL.md"));
  EXPECT_EQ(ModeOf(package + "/scripts/orvel-cli.sh"), 0755u);
  EXPECT_TRUE(platform::fs::EntryNames(dotfiles.Join("claude/.claude/skills")) ==
              std::vector<std::string>{"orvel-cli"});  // nothing left beside it
  auto list = List(in_home);
  EXPECT_TRUE((*list)[0].installed);
  EXPECT_FALSE((*list)[0].error.has_value());

  // A link the program would read or write through below the skill folder
  // is refused, in the home as in a project.
  TempDir outside;
  std::filesystem::remove_all(package + "/chart-data");
  ASSERT_EQ(::symlink(outside.path().c_str(), (package + "/chart-data").c_str()), 0);
  auto site = InstallSite::Find(*PlatformFor("claude"), in_home);
  ASSERT_TRUE(site.ok()) << site.error().text();
  EXPECT_EQ(site->Look("chart-data/SKILL.md").error().text(),
            "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + link + "/chart-data -> " + outside.path() +
                "；删除该链接后重新执行 orvel-cli skill install --ai claude --global");
  EXPECT_TRUE(platform::fs::EntryNames(outside.path()).empty());

  auto removed = Uninstall(in_home, "claude");
  ASSERT_TRUE(removed.ok()) << removed.error().text();
  EXPECT_TRUE((*removed)[0].removed);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(package));
  EXPECT_TRUE(platform::fs::EntryNames(package).empty());
  EXPECT_FALSE((*List(in_home))[0].installed);
  EXPECT_FALSE((*Uninstall(in_home, "claude"))[0].removed);
  ASSERT_FALSE(Install(in_home, "claude")->at(0).error.has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(package + "/SKILL.md"));
}

// A dotfiles link of the home whose folder is gone (not checked out yet, a
// moved dotfiles folder) cannot be installed through: install says which
// link and what to do, with a code, and list tells the same; uninstall finds
// nothing there. Once the folder is back, the same link is followed again.
TEST(SkillInstallTest, ADanglingLinkOfTheHomeIsNamedByInstall) {
  for (const std::string link : {".claude", ".claude/skills", ".claude/skills/orvel-cli"}) {
    SCOPED_TRACE(link);
    TempDir home, dotfiles;
    std::filesystem::create_directories(home.Join(".claude/skills"));
    const std::string at = home.Join(link);
    const std::string target = dotfiles.Join("claude");
    std::filesystem::remove_all(at);
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    const SkillBase in_home{home.path(), true};

    auto installed = Install(in_home, "claude");
    ASSERT_TRUE(installed.ok());
    ASSERT_TRUE((*installed)[0].error.has_value());
    EXPECT_EQ((*installed)[0].error->text(), "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + at + " -> " +
                                                 target +
                                                 "；恢复链接指向的目录，或删除该链接后重新执行 orvel-cli skill install "
                                                 "--ai claude --global");
    auto list = List(in_home);
    EXPECT_FALSE((*list)[0].installed);
    ASSERT_TRUE((*list)[0].error.has_value());
    EXPECT_EQ((*list)[0].error->text(), (*installed)[0].error->text());
    EXPECT_FALSE((*list)[1].error.has_value());
    EXPECT_FALSE((*Uninstall(in_home, "claude"))[0].removed);
    EXPECT_TRUE(std::filesystem::is_symlink(at));

    ::mkdir(target.c_str(), 0755);
    ASSERT_FALSE(Install(in_home, "claude")->at(0).error.has_value());
    EXPECT_TRUE((*List(in_home))[0].installed);
    EXPECT_FALSE((*List(in_home))[0].error.has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(at));
  }
}

// One tool that cannot be installed (a folder in the way, or a link that
// leads nowhere) costs only that tool: the other 17 are installed.
TEST(SkillInstallTest, AllInstallsEveryToolItCan) {
  TempDir home, dotfiles;
  ASSERT_EQ(::symlink(dotfiles.Join("gone").c_str(), home.Join(".cursor").c_str()), 0);
  home.WriteFile(".kiro", "a file where a folder belongs");
  auto installed = Install(SkillBase{home.path(), true}, "all");
  ASSERT_TRUE(installed.ok());
  ASSERT_EQ(installed->size(), 18u);
  for (const InstallResult& r : *installed) {
    const std::string type = r.platform.Type();
    EXPECT_EQ(r.error.has_value(), type == "cursor" || type == "kiro") << type;
    EXPECT_EQ(std::filesystem::is_regular_file(r.platform.InstalledPath(home.path())), !r.error.has_value()) << type;
  }
  EXPECT_TRUE(installed->at(1).error->text().starts_with(
      "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + home.Join(".cursor") + " -> "));
  EXPECT_EQ(installed->at(5).error->text(),
            "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + home.Join(".kiro") +
                "；移走或删除该文件后重新执行 orvel-cli skill install --ai kiro --global");
  EXPECT_EQ(List(SkillBase{home.path(), true})->at(5).error->text(), installed->at(5).error->text());
}

// A link of the home that loops (`~/.claude -> .claude`, a typo of a
// dotfiles link) wherever it stands on the way to the skill folder costs
// only its tool: install, list and uninstall of all tools go through the
// other 17, and name that link with a code and what to do. Nothing is done
// to the link.
TEST(SkillInstallTest, ALoopingLinkOfTheHomeCostsOnlyItsTool) {
  for (const std::string link : {".claude", ".claude/skills", ".claude/skills/orvel-cli"}) {
    SCOPED_TRACE(link);
    TempDir home;
    std::filesystem::create_directories(home.Join(".claude/skills"));
    const std::string at = home.Join(link);
    std::filesystem::remove_all(at);
    const std::string target = platform::fs::Base(at);
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    const SkillBase in_home{home.path(), true};
    auto loop = [&](const std::string& command) {
      return "[IO_READ_FAILED] skill 目录是循环的符号链接，无法读取: " + at + " -> " + target +
             "；修复该链接，或删除该链接后重新执行 orvel-cli skill " + command + " --ai claude --global";
    };

    auto installed = Install(in_home, "all");
    ASSERT_TRUE(installed.ok());
    for (const InstallResult& r : *installed) {
      EXPECT_EQ(r.error.has_value() ? r.error->text() : "", r.platform.Type() == "claude" ? loop("install") : "");
    }
    auto list = List(in_home);
    for (const Status& s : *list) {
      EXPECT_EQ(s.installed, s.platform.Type() != "claude") << s.platform.Type();
      EXPECT_EQ(s.error.has_value() ? s.error->text() : "", s.platform.Type() == "claude" ? loop("install") : "");
    }
    auto removed = Uninstall(in_home, "all");
    ASSERT_TRUE(removed.ok());
    ASSERT_EQ(removed->size(), 18u);
    for (const UninstallResult& r : *removed) {
      EXPECT_EQ(r.removed, r.platform.Type() != "claude") << r.platform.Type();
      EXPECT_EQ(r.error.has_value() ? r.error->text() : "", r.platform.Type() == "claude" ? loop("uninstall") : "");
      std::error_code ec;
      EXPECT_FALSE(std::filesystem::exists(r.platform.InstalledPath(home.path()), ec)) << r.platform.Type();
    }
    EXPECT_EQ(platform::fs::Base(std::filesystem::read_symlink(at).string()), target);
  }
}

}  // namespace
}  // namespace orvel::skill
