/*
 * Tests the link walkers on real trees in temporary folders: LinkedTree builds a skill tree whose
 * links lead into a separate outside folder, and each test checks either what a walker reports or
 * the full coded text, link target and rerun command included. The making tests also check that
 * nothing was made or changed outside the base, and CheckWayToMake runs a table of layouts over
 * one base, cleared before each.
 */
#include "orvel-cli/skill/link_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace orvel::skill {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

// Passed to every call; it appears verbatim at the end of each expected message.
constexpr std::string_view kRerun = "orvel-cli skill install --ai x";

// A skill tree below `base` with a folder and a file that are links out of
// it, one dangling folder link and one dangling file link.
struct LinkedTree {
  // Two distinct folders, so that every link below `base` leads out of it.
  TempDir base, outside;
  LinkedTree() {
    // The links placed below rely on the folders this write makes.
    base.WriteFile("s/orvel-cli/chart-data/SKILL.md", "chart");
    outside.WriteFile("data/SKILL.md", "outside");
    // A folder link, a dangling folder link, a file link and a dangling file link, in that order.
    Link(outside.Join("data"), "s/orvel-cli/dashboard-data");
    Link(outside.Join("gone"), "s/orvel-cli/game_operation");
    Link(outside.Join("data/SKILL.md"), "s/orvel-cli/chart-data/linked.md");
    Link(outside.Join("gone.md"), "s/orvel-cli/chart-data/dangling.md");
  }
  // A link that cannot be made is recorded as a failure while the setup goes on.
  void Link(const std::string& target, const std::string& rel) const {
    EXPECT_EQ(::symlink(target.c_str(), base.Join(rel).c_str()), 0) << rel;
  }
};

TEST(LookWithoutLinksTest, ReportsLinksOnTheWayAndAtTheFile) {
  LinkedTree t;
  const struct {
    const char* rel;
    SkillEntry entry;
  } found[] = {
      {"s/orvel-cli/chart-data/SKILL.md", SkillEntry::kFile},
      {"s/orvel-cli/chart-data/linked.md", SkillEntry::kLink},
      {"s/orvel-cli/chart-data/dangling.md", SkillEntry::kLink},
      {"s/orvel-cli/chart-data/none.md", SkillEntry::kMissing},
      {"s/orvel-cli/chart-data", SkillEntry::kFolder},
      {"s/none/x/SKILL.md", SkillEntry::kMissing},
      {"s/orvel-cli/chart-data/SKILL.md/x", SkillEntry::kMissing},
  };
  for (const auto& c : found) {
    auto entry = LookWithoutLinks(t.base.path(), c.rel, kRerun);
    ASSERT_TRUE(entry.ok()) << c.rel << ": " << entry.error().text();
    EXPECT_EQ(*entry, c.entry) << c.rel;
  }
  const struct {
    const char* rel;
    std::string error;
  } refused[] = {
      {"s/orvel-cli/dashboard-data/SKILL.md",
       "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + t.base.Join("s/orvel-cli/dashboard-data") + " -> " +
           t.outside.Join("data") + "；删除该链接后重新执行 orvel-cli skill install --ai x"},
      {"s/orvel-cli/game_operation/SKILL.md",
       "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + t.base.Join("s/orvel-cli/game_operation") + " -> " +
           t.outside.Join("gone") + "；删除该链接后重新执行 orvel-cli skill install --ai x"},
  };
  for (const auto& c : refused) {
    auto entry = LookWithoutLinks(t.base.path(), c.rel, kRerun);
    ASSERT_FALSE(entry.ok()) << c.rel;
    EXPECT_EQ(entry.error().text(), c.error);
  }
}

TEST(MakeDirsWithoutLinksTest, MakesMissingFoldersButNoneThroughALink) {
  LinkedTree t;
  // The folders "s" and "orvel-cli" already exist and pass; "new" and "deeper" are made one after
  // the other.
  ASSERT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/new/deeper", 0755, kRerun).ok());
  struct stat st {};
  ASSERT_EQ(::lstat(t.base.Join("s/orvel-cli/new/deeper").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // "dashboard-data" leads to outside/data and is refused before "sub" is made; the check below
  // shows no folder appeared there.
  EXPECT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/dashboard-data/sub", 0755, kRerun)
                  .error()
                  .text()
                  .starts_with("[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "));
  // The dangling link is the last component: mkdir answers EEXIST because the link exists, and
  // lstat shows it is a link, so the missing target is never created.
  EXPECT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/game_operation", 0755, kRerun)
                  .error()
                  .text()
                  .starts_with("[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: "));
  EXPECT_NE(::access(t.outside.Join("data/sub").c_str(), F_OK), 0);
  EXPECT_NE(::access(t.outside.Join("gone").c_str(), F_OK), 0);
  // A file at the last component fails here, unlike CheckWayToMake, which lets one pass there.
  EXPECT_EQ(
      MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/chart-data/SKILL.md", 0755, kRerun).error().text(),
      "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + t.base.Join("s/orvel-cli/chart-data/SKILL.md") +
          "；移走或删除该文件后重新执行 orvel-cli skill install --ai x");
  // The file behind linked.md keeps its text.
  EXPECT_EQ(ReadFile(t.outside.Join("data/SKILL.md")), "outside");
}

// The way to a folder about to be made: the person's own links are followed
// when they lead to a folder, and everything that stops the making is named
// with what to do; ordinary ways (folders, a link to a folder, nothing yet,
// something at the folder itself, which is replaced) pass.
TEST(CheckWayToMakeTest, NamesWhatStandsInTheWay) {
  TempDir base, outside;
  // A target name holding control bytes; the expected message shows them as backslash escapes.
  const std::string escaped_target = outside.Join("a\x1b]0;t\x07");
  struct Layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link below base -> target
    std::vector<std::string> files;                          // files below base
    bool follow;
    std::string error;  // "" for a way that passes
  };
  // The shared tail of messages about a followed link that loops or leads to a file.
  const std::string rerun = "；修复该链接，或删除该链接后重新执行 orvel-cli skill install --ai x";
  // All layouts walk "t/s/orvel-cli": "looping" links "t" to "t" relative to its own folder, so it
  // resolves to itself; "file below" refuses with `follow` off though no link is involved; "link
  // to a file" follows the link and finds a file where a folder belongs.
  const Layout layouts[] = {
      {"nothing yet", {}, {}, true, ""},
      {"folders", {}, {"t/s/keep"}, true, ""},
      {"linked folder", {{"t", outside.path()}}, {}, true, ""},
      {"file at the folder itself", {}, {"t/s/orvel-cli"}, true, ""},
      {"looping",
       {{"t", "t"}},
       {},
       true,
       "[IO_READ_FAILED] skill 目录是循环的符号链接，无法读取: " + base.Join("t") + " -> t" + rerun},
      {"dangling",
       {{"t", outside.Join("gone")}},
       {},
       true,
       "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + base.Join("t") + " -> " + outside.Join("gone") +
           "；恢复链接指向的目录，或删除该链接后重新执行 orvel-cli skill install --ai x"},
      {"file",
       {},
       {"t"},
       true,
       "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + base.Join("t") +
           "；移走或删除该文件后重新执行 orvel-cli skill install --ai x"},
      {"file below",
       {},
       {"t/s"},
       false,
       "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + base.Join("t/s") +
           "；移走或删除该文件后重新执行 orvel-cli skill install --ai x"},
      {"link to a file",
       {{"t", escaped_target}},
       {},
       true,
       "[IO_WRITE_FAILED] skill 目录的位置上是文件，无法创建目录: " + base.Join("t") + " -> " + outside.path() +
           "/a\\x1b]0;t\\x07" + rerun},
      {"link not followed",
       {{"t", outside.path()}},
       {},
       false,
       "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + base.Join("t") + " -> " + outside.path() +
           "；删除该链接后重新执行 orvel-cli skill install --ai x"},
  };
  // Written after the table is built; only the loop below needs it.
  outside.WriteFile("a\x1b]0;t\x07", "a file");
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // Clears the previous layout; remove_all takes away a link itself, never its target.
    std::filesystem::remove_all(base.Join("t"));
    for (const std::string& file : l.files) base.WriteFile(file, "");
    for (const auto& [link, target] : l.links) ASSERT_EQ(::symlink(target.c_str(), base.Join(link).c_str()), 0);
    platform::Status way = CheckWayToMake(base.path(), "t/s/orvel-cli", l.follow, kRerun);
    // A passing way is compared as "", the table's mark for success.
    EXPECT_EQ(way.ok() ? "" : way.error().text(), l.error);
  }
}

// A loop above the folder a walk starts from (the home's own `~/.claude`)
// fails every look below it: the error names the link that loops, with its
// code and way forward, not the path the system could not look at.
TEST(LookWithoutLinksTest, ALoopAboveTheStartIsNamed) {
  TempDir home;
  // The relative target makes ".claude" point at itself.
  ASSERT_EQ(::symlink(".claude", home.Join(".claude").c_str()), 0);
  // The base itself runs through the loop, so lstat of the first component fails with ELOOP;
  // CannotLookAt then walks from the root and names home/.claude, not the path that failed.
  auto entry = LookWithoutLinks(home.Join(".claude/skills"), "orvel-cli/SKILL.md", kRerun);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().text(), "[IO_READ_FAILED] skill 目录是循环的符号链接，无法读取: " + home.Join(".claude") +
                                      " -> .claude；修复该链接，或删除该链接后重新执行 orvel-cli skill install --ai x");
  // Any errno but ELOOP goes straight to the read failure, with its errno text and the rerun.
  EXPECT_EQ(CannotLookAt(home.Join("x"), EACCES, kRerun).text(),
            "[IO_READ_FAILED] 读取 skill 目录失败: lstat " + home.Join("x") +
                ": permission denied；检查该路径及其权限后重新执行 orvel-cli skill install --ai x");
}

}  // namespace
}  // namespace orvel::skill
