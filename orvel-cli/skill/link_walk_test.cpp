#include "orvel-cli/skill/link_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace orvel::skill {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

constexpr std::string_view kRemedy = "do this";

// A skill tree below `base` with a folder and a file that are links out of
// it, one dangling folder link and one dangling file link.
struct LinkedTree {
  TempDir base, outside;
  LinkedTree() {
    base.WriteFile("s/orvel-cli/chart-data/SKILL.md", "chart");
    outside.WriteFile("data/SKILL.md", "outside");
    Link(outside.Join("data"), "s/orvel-cli/dashboard-data");
    Link(outside.Join("gone"), "s/orvel-cli/game_operation");
    Link(outside.Join("data/SKILL.md"), "s/orvel-cli/chart-data/linked.md");
    Link(outside.Join("gone.md"), "s/orvel-cli/chart-data/dangling.md");
  }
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
    auto entry = LookWithoutLinks(t.base.path(), c.rel, kRemedy);
    ASSERT_TRUE(entry.ok()) << c.rel << ": " << entry.error().text();
    EXPECT_EQ(*entry, c.entry) << c.rel;
  }
  const struct {
    const char* rel;
    std::string error;
  } refused[] = {
      {"s/orvel-cli/dashboard-data/SKILL.md",
       "[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: " + t.base.Join("s/orvel-cli/dashboard-data") + " -> " +
           t.outside.Join("data") + "；do this"},
      {"s/orvel-cli/game_operation/SKILL.md",
       "[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: " + t.base.Join("s/orvel-cli/game_operation") + " -> " +
           t.outside.Join("gone") + "；do this"},
  };
  for (const auto& c : refused) {
    auto entry = LookWithoutLinks(t.base.path(), c.rel, kRemedy);
    ASSERT_FALSE(entry.ok()) << c.rel;
    EXPECT_EQ(entry.error().text(), c.error);
  }
}

TEST(MakeDirsWithoutLinksTest, MakesMissingFoldersButNoneThroughALink) {
  LinkedTree t;
  ASSERT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/new/deeper", 0755, kRemedy).ok());
  struct stat st {};
  ASSERT_EQ(::lstat(t.base.Join("s/orvel-cli/new/deeper").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  EXPECT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/dashboard-data/sub", 0755, kRemedy)
                  .error()
                  .text()
                  .starts_with("[IO_WRITE_FAILED] skill 目录是符号链接，拒绝读写: "));
  EXPECT_TRUE(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/game_operation", 0755, kRemedy)
                  .error()
                  .text()
                  .starts_with("[IO_WRITE_FAILED] skill 目录是失效的符号链接，拒绝读写: "));
  EXPECT_NE(::access(t.outside.Join("data/sub").c_str(), F_OK), 0);
  EXPECT_NE(::access(t.outside.Join("gone").c_str(), F_OK), 0);
  EXPECT_EQ(MakeDirsWithoutLinks(t.base.path(), "s/orvel-cli/chart-data/SKILL.md", 0755, kRemedy).error().text(),
            "mkdir " + t.base.Join("s/orvel-cli/chart-data/SKILL.md") + ": not a directory");
  EXPECT_EQ(ReadFile(t.outside.Join("data/SKILL.md")), "outside");
}

}  // namespace
}  // namespace orvel::skill
