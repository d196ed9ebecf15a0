/*
 * Each test gets its own empty folder, plants trees there by hand (Plant), calls StagedFolder,
 * RemoveFolder or RecoverFolder, and then checks two things: the file contents found at a path
 * (Tree) and the folder's entries (Entries). The recovery test plants what a kill at each point of
 * a replacement would leave. It also plants look-alike names that must survive. It then checks
 * that either the next Begin or a RecoverFolder finds one whole tree at the target.
 */
#include "platform/fs/staged_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/file_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"

namespace platform::fs {
namespace {

class StagedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the template must be a writable array.
    char dir_template[] = "/tmp/staged_folder_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(std::string_view rel) const { return Join({dir_, rel}); }

  // A folder holding `files` ("a/b.md" -> content).
  void Plant(const std::string& rel, const std::map<std::string, std::string>& files) const {
    ASSERT_TRUE(MakeDirs(Path(rel)).ok());
    for (const auto& [name, content] : files) {
      // The file's own folders come first: the stream cannot open "chart-data/SKILL.md" before
      // "chart-data" exists, and it would fail without a word.
      ASSERT_TRUE(MakeDirs(Dir(Path(rel + "/" + name))).ok());
      std::ofstream(Path(rel + "/" + name)) << content;
    }
  }

  // "name=content" of every file below `rel`, or {"<missing>"}.
  std::set<std::string> Tree(const std::string& rel) const {
    std::set<std::string> out;
    std::error_code ec;
    // The iterator throws on a missing root, so a missing target is reported as a set that no
    // expected tree equals.
    if (!std::filesystem::exists(Path(rel), ec)) return {"<missing>"};
    // The root is opened through a link, so in the link case the tree seen before the commit is
    // that of "elsewhere".
    for (const auto& e : std::filesystem::recursive_directory_iterator(Path(rel))) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out.insert(std::filesystem::relative(e.path(), Path(rel)).string() + "=" + content);
    }
    return out;
  }

  std::set<std::string> Entries() const {
    const std::vector<std::string> names = EntryNames(dir_);
    return {names.begin(), names.end()};
  }

  std::string dir_;
};

// Both files differ between kOld and kNew, so a tree mixed from the two equals neither kOldTree
// nor kNewTree.
const std::map<std::string, std::string> kOld = {{"SKILL.md", "old"}, {"chart-data/SKILL.md", "old known data"}};
const std::map<std::string, std::string> kNew = {{"SKILL.md", "new"}, {"chart-data/SKILL.md", "new"}};
const std::set<std::string> kOldTree = {"SKILL.md=old", "chart-data/SKILL.md=old known data"};
const std::set<std::string> kNewTree = {"SKILL.md=new", "chart-data/SKILL.md=new"};

TEST_F(StagedFolderTest, CommitPutsTheNewTreeInPlaceOfWhateverStoodThere) {
  for (bool old_is_link : {false, true}) {
    SCOPED_TRACE(old_is_link ? "a link at the target" : "a folder at the target");
    Plant("elsewhere", kOld);
    if (old_is_link) {
      ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("orvel-cli").c_str()), 0);
    } else {
      Plant("orvel-cli", kOld);
    }
    auto staged = StagedFolder::Begin(Path("orvel-cli"), 0755);
    ASSERT_TRUE(staged.ok()) << staged.error().text();
    EXPECT_EQ(Dir(staged->path()), dir_);
    // The stage sits beside the target under the ".NAME.new-" prefix that recovery sweeps.
    EXPECT_EQ(Base(staged->path()).rfind(".orvel-cli.new-", 0), 0u);
    for (const auto& [name, content] : kNew) {
      ASSERT_TRUE(MakeDirs(Dir(staged->path() + "/" + name)).ok());
      std::ofstream(staged->path() + "/" + name) << content;
    }
    EXPECT_EQ(Tree("orvel-cli"), kOldTree);  // nothing shows before the commit
    ASSERT_TRUE(staged->Commit().ok());
    EXPECT_EQ(Tree("orvel-cli"), kNewTree);
    // Had Commit written through the link, "elsewhere" would now hold the new tree.
    EXPECT_EQ(Tree("elsewhere"), kOldTree);  // a link is replaced, never followed
    // No ".new-" or ".old-" entry is left: the old tree and the stage name are both gone.
    EXPECT_EQ(Entries(), (std::set<std::string>{"orvel-cli", "elsewhere"}));
    std::filesystem::remove_all(Path("orvel-cli"));
    std::filesystem::remove_all(Path("elsewhere"));
  }

  // An abandoned build leaves nothing; a first install makes the parents.
  { ASSERT_TRUE(StagedFolder::Begin(Path("a/b/orvel-cli"), 0755).ok()); }
  // The Begin above made "a" and "b", and its StagedFolder, uncommitted, removed its stage when
  // the block ended.
  EXPECT_TRUE(std::filesystem::is_empty(Path("a/b")));
}

// What a kill at each point of a replacement leaves, planted by hand, and
// what the next run finds at the target once it has recovered: always the old
// tree or the new one, complete, and none of the leftovers.
TEST_F(StagedFolderTest, RecoveryLeavesTheOldOrTheNewTreeWhole) {
  // Trace of "between the two renames": the target is missing, so recovery removes the ".new-"
  // tree and renames the ".old-" one back, giving kOldTree.
  const struct {
    const char* point;
    bool target_new;  // which tree stands at the target, if any
    bool target_missing;
    std::map<std::string, std::map<std::string, std::string>> leftovers;
    std::set<std::string> want;
  } cases[] = {
      {"while the new tree is written", false, false, {{".orvel-cli.new-Ab12Cd", {{"SKILL.md", "ne"}}}}, kOldTree},
      {"after the exchange", true, false, {{".orvel-cli.new-Ab12Cd", kOld}}, kNewTree},
      {"between the two renames",
       false,
       true,
       {{".orvel-cli.old-Zz9Yy8", kOld}, {".orvel-cli.new-Ab12Cd", kNew}},
       kOldTree},
      {"while the old tree is removed", true, false, {{".orvel-cli.old-Zz9Yy8", {{"SKILL.md", "old"}}}}, kNewTree},
  };
  for (const auto& c : cases) {
    for (bool by_next_install : {false, true}) {
      // A new build keeps its own ".new-" stage until `staged` is destroyed, so the entries are
      // only checked after a plain recovery.
      SCOPED_TRACE(std::string("killed ") + c.point + (by_next_install ? ", then a new build" : ", then a look"));
      if (!c.target_missing) Plant("orvel-cli", c.target_new ? kNew : kOld);
      for (const auto& [name, files] : c.leftovers) Plant(name, files);
      // Neither decoy may be removed: the first has a seven-character suffix, and the second
      // belongs to another target.
      Plant(".orvel-cli.new-toolong", {{"x", "not ours"}});
      Plant(".other.new-Ab12Cd", {{"x", "not ours"}});
      if (by_next_install) {
        auto staged = StagedFolder::Begin(Path("orvel-cli"), 0755);
        ASSERT_TRUE(staged.ok());
        EXPECT_EQ(Tree("orvel-cli"), c.want);
      } else {
        RecoverFolder(Path("orvel-cli"));
        EXPECT_EQ(Tree("orvel-cli"), c.want);
        EXPECT_EQ(Entries(), (std::set<std::string>{"orvel-cli", ".orvel-cli.new-toolong", ".other.new-Ab12Cd"}));
      }
      // The folder is made again at the same path, so every case and mode starts empty.
      std::filesystem::remove_all(dir_);
      ASSERT_TRUE(MakeDirs(dir_).ok());
    }
  }
}

TEST_F(StagedFolderTest, NothingIsRecoveredWhileAnotherProcessWorksThere) {
  Plant(".orvel-cli.new-Ab12Cd", kNew);  // perhaps being written right now
  {
    // While `busy` lives, a second attempt that does not wait fails with kLockBusy, and that
    // failure is what makes RecoverFolder leave the stage alone.
    auto busy = LockDirectory(dir_, /*wait=*/true);
    ASSERT_TRUE(busy.ok());
    RecoverFolder(Path("orvel-cli"));
    EXPECT_EQ(Entries(), std::set<std::string>{".orvel-cli.new-Ab12Cd"});
    auto second = LockDirectory(dir_, /*wait=*/false);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().Is(kLockBusy));
  }
  // With the lock released at the end of the block, the same call now removes the leftover stage.
  RecoverFolder(Path("orvel-cli"));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(StagedFolderTest, RemoveFolderTakesTheWholeTreeAtOnce) {
  auto none = RemoveFolder(Path("orvel-cli"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // The parent is missing, so lstat fails with ENOENT, which counts as absent: the result is
  // false, not an error.
  auto no_parent = RemoveFolder(Path("missing/orvel-cli"));
  ASSERT_TRUE(no_parent.ok());
  EXPECT_FALSE(*no_parent);

  Plant("orvel-cli", kOld);
  auto removed = RemoveFolder(Path("orvel-cli"));
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  EXPECT_TRUE(Entries().empty());

  // A kill between a swap's two renames: the folder that recovery puts back
  // is the one removed.
  Plant(".orvel-cli.old-Zz9Yy8", kOld);
  // Recovery renames the aside folder back to the target, and the target is then present, so it is
  // renamed to a ".new-" name, removed, and true is returned.
  removed = RemoveFolder(Path("orvel-cli"));
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace platform::fs
