/*
 * Tests the executable lookups against a temporary directory tree. The LookupTest fixture saves
 * PATH, HOME and the working directory, moves into the temporary root and restores them
 * afterwards, so each test can rewrite the environment freely. The cases cover PATH order with
 * empty and "~" entries, path-like names that skip PATH, extra folders and kept symlink paths, and
 * ".js" entry points found without execute bits.
 */
#include "lumora-doctor/src/lookup/exec_lookup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lumora-doctor/testing/fake_programs.h"
#include "platform/testing/program.h"

namespace lumora_doctor::lookup {
namespace {

using platform::testing::TempDir;
using testing::Script;

// Sets PATH, HOME and the working directory for one test and restores them.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    char buffer[4096];
    old_cwd_ = getcwd(buffer, sizeof(buffer));
    // The working directory is the temporary root, so empty PATH entries and "./" names resolve
    // inside it.
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    setenv("HOME", old_home_.c_str(), 1);
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  std::string Tool(const std::string& dir, const std::string& name) {
    // Returns the created file's path, which later expectations compare against lookup results.
    return testing::Script(root_, dir, name, "exit 0\n");
  }
  TempDir root_;
  std::string old_path_, old_home_, old_cwd_;
};

TEST(LooksLikePathTest, Components) {
  // An empty name and a trailing slash both count as a single component, so they are bare.
  for (const char* bare : {"git", "git/", "/", ""}) EXPECT_FALSE(LooksLikePath(bare)) << bare;
  for (const char* path : {"bin/git", "./git", "/usr/bin/git", "~/bin/git"}) EXPECT_TRUE(LooksLikePath(path)) << path;
}

TEST_F(LookupTest, PathWalkInOrderWithEmptyEntriesAndTilde) {
  std::string b = Tool("b", "tool");
  // PATH is "<root>/a", "" and "<root>/b". Folder a does not exist, so only b can supply the tool
  // at first.
  setenv("PATH", (root_.Join("a") + "::" + root_.Join("b")).c_str(), 1);
  EXPECT_EQ(FindExecutable("tool"), b);
  Tool(".", "tool");  // the empty entry (working directory) comes before /b
  // Once the working directory holds a tool, the empty middle entry wins over b and yields the
  // bare name.
  EXPECT_EQ(FindExecutable("tool"), "tool");

  setenv("HOME", root_.path().c_str(), 1);
  setenv("PATH", "~/b", 1);
  EXPECT_EQ(FindExecutable("tool"), b);
  setenv("HOME", "", 1);
  // With an empty HOME, "~/b" is taken literally and finds nothing.
  EXPECT_EQ(FindExecutable("tool"), std::nullopt);  // "~/b" taken literally
  setenv("PATH", "", 1);
  // An empty PATH is one empty entry, which is the working directory.
  EXPECT_EQ(FindExecutable("tool"), "tool");  // only the working directory
}

TEST_F(LookupTest, DirectFormNeverWalksPath) {
  std::string inside = Tool("build", "tool");
  Tool("p/build", "tool");
  setenv("PATH", root_.Join("p").c_str(), 1);
  // p/build/tool on PATH is ignored; the path-like name resolves only against the working
  // directory.
  EXPECT_EQ(FindExecutable("./build/tool"), root_.path() + "/build/tool");
  EXPECT_EQ(FindExecutable("./build/missing"), std::nullopt);
  // "git/" is bare, so it walks PATH, where nothing matches.
  EXPECT_EQ(FindExecutable("git/"), std::nullopt);
}

TEST_F(LookupTest, ExtraDirsAcceptFilesWithoutExecuteBitAndLinksAreKept) {
  std::string plain = root_.WriteFile("extra/tool", "not executable");
  setenv("PATH", root_.Join("none").c_str(), 1);
  // The file lacks execute permission, so the PATH walk rejects it while the extra folders accept
  // it below.
  EXPECT_EQ(FindExecutable("tool"), std::nullopt);
  EXPECT_EQ(LookupWithExtraDirs("tool", {root_.Join("missing"), root_.Join("extra")}), plain);

  std::string target = Tool("real", "target");
  mkdir(root_.Join("links").c_str(), 0755);
  ASSERT_EQ(symlink(target.c_str(), root_.Join("links/tool").c_str()), 0);
  setenv("PATH", root_.Join("links").c_str(), 1);
  // The link's own path is returned, not its target.
  EXPECT_EQ(FindExecutable("tool"), root_.Join("links/tool"));
}

TEST_F(LookupTest, ExtraBinDirsFollowTheHome) {
  setenv("HOME", "/h", 1);
  // The first three folders follow HOME ("/h"); the last three are fixed.
  EXPECT_EQ(ExtraBinDirs(), (std::vector<std::string>{"/h/.bun/bin", "/h/.local/bin", "/h/.cargo/bin",
                                                      "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin"}));
}

TEST_F(LookupTest, FindInDirsTakesJsEntryPointsWithoutExecuteBits) {
  std::string js = root_.WriteFile("lib/cli.JS", "console.log(1)");
  mkdir(root_.Join("bin").c_str(), 0755);
  ASSERT_EQ(symlink(js.c_str(), root_.Join("bin/codex").c_str()), 0);
  root_.WriteFile("plain/codex", "no exec bits");
  // plain/codex has neither an execute bit nor ".js", so it is skipped. bin/codex links to cli.JS,
  // and the uppercase extension still counts; the link path is returned.
  EXPECT_EQ(FindInDirs("codex", {root_.Join("plain"), root_.Join("bin")}), root_.Join("bin/codex"));
  EXPECT_EQ(FindInDirs("codex", {}), std::nullopt);
}

}  // namespace
}  // namespace lumora_doctor::lookup
