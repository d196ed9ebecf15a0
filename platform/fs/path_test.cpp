/*
 * Table-driven tests for the path functions. The Clean, Rel and Base/Dir/Ext tests loop over fixed
 * pairs of input and expected output, and the Join test checks how empty elements are handled. The
 * remaining tests touch the system: they create temporary folders and links under /tmp, read the
 * current directory and set HOME. Each of those tests removes what it creates or restores HOME, so
 * later tests see the same environment.
 */
#include "platform/fs/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::fs {
namespace {

// One input with its expected output, shared by the Clean, Base, Dir and Ext tables.
struct PathCase {
  std::string in;
  std::string want;
};

TEST(CleanTest, FollowsGoRules) {
  // "a/../b:/../../c" shows a colon is an ordinary character. The final cases show that names made
  // of dots, or starting with them, stay names.
  const PathCase cases[] = {
      // Already clean.
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      // Empty is the current directory.
      {"", "."},
      // Trailing slashes.
      {"abc/", "abc"},
      {"abc/def/", "abc/def"},
      {"./", "."},
      {"../", ".."},
      {"../../", "../.."},
      {"/abc/", "/abc"},
      // Doubled slashes.
      {"abc//def//ghi", "abc/def/ghi"},
      {"abc//", "abc"},
      {"//abc", "/abc"},
      {"///", "/"},
      // "." elements.
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      // ".." elements.
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"a/../b:/../../c", "../c"},
      // Combinations; names that merely start with dots are names.
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"...", "..."},
      {"a/.../..b/.c", "a/.../..b/.c"},
  };
  // The streamed text names the failing input, because a failure inside the loop otherwise reports
  // only this line.
  for (const PathCase& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "Clean(" << c.in << ")";
}

TEST(JoinTest, SkipsEmptyElementsAndCleans) {
  // An empty list, or a list whose elements are all empty, gives "" rather than the "." that
  // Clean("") returns.
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({""}), "");
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"a"}), "a");
  EXPECT_EQ(Join({"a", "b"}), "a/b");
  EXPECT_EQ(Join({"a", ""}), "a");
  EXPECT_EQ(Join({"", "b"}), "b");
  EXPECT_EQ(Join({"a", "", "b"}), "a/b");
  EXPECT_EQ(Join({"/", "a"}), "/a");
  EXPECT_EQ(Join({"/", ""}), "/");
  EXPECT_EQ(Join({"//", "a"}), "/a");
  EXPECT_EQ(Join({"a/", "b"}), "a/b");
  // A ".." that climbs out of the first element is resolved lexically, while a second absolute
  // element is simply appended.
  EXPECT_EQ(Join({"/w", "../etc/passwd"}), "/etc/passwd");
  EXPECT_EQ(Join({"/w", "/abs"}), "/w/abs");
  EXPECT_EQ(Join(std::vector<std::string>{"", "x", "y/"}), "x/y");
  EXPECT_EQ(Join(std::vector<std::string>{}), "");
}

TEST(RelTest, FollowsGoRules) {
  struct Case {
    std::string base;
    std::string target;
    std::string want;  // "err" for an error
  };
  // Cases marked "err" would need the current directory's name to answer: a base starting with
  // "..", or one absolute path paired with a relative one.
  const Case cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"a/b", "a/b/.", "."},
      {"./a/b", "a/b", "."},
      {"a/b", "./a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d", "a/b", "../.."},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b", "."},
      {"/ab/cd", "/ab/cde", "../cde"},
      {"/a/b", "/a/b/c/d", "c/d"},
      {"/a/b/c", "/a/c/d", "../../c/d"},
      {"/a/b", "/c/d", "../../c/d"},
      {"/a/b/c/d/", "/a/b/", "../.."},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {"/", "/a/b", "a/b"},
      {"/a", "/", ".."},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"/w", "/w/..notes", "..notes"},
      // Cannot be done lexically.
      {"..", ".", "err"},
      {"..", "a", "err"},
      {"../..", "..", "err"},
      {"a", "/a", "err"},
      {"/a", "a", "err"},
  };
  for (const Case& c : cases) {
    auto rel = Rel(c.base, c.target);
    if (c.want == "err") {
      ASSERT_FALSE(rel.ok()) << c.base << " -> " << c.target;
      // The message quotes the arguments as passed, not their cleaned forms, and this check relies
      // on that.
      EXPECT_EQ(rel.error().text(), "Rel: can't make " + c.target + " relative to " + c.base);
      EXPECT_TRUE(rel.error().Is(kInvalidArgument));
    } else {
      ASSERT_TRUE(rel.ok()) << c.base << " -> " << c.target << ": " << rel.error().text();
      EXPECT_EQ(*rel, c.want) << c.base << " -> " << c.target;
      // Each success must round-trip. For example, base "a/b/c" joined with "../../c/d" is
      // "a/c/d", which equals Clean of the target.
      EXPECT_EQ(Join({c.base, *rel}), Clean(c.target));
    }
  }
}

TEST(BaseDirExtTest, FollowGoRules) {
  // "/." gives Base "." but Dir "/". Base keeps the text after the last slash as it is, while Dir
  // cleans the text up to that slash.
  const PathCase base_cases[] = {
      {"", "."},      {".", "."},         {"/.", "."},      {"/", "/"},       {"////", "/"},      {"x/", "x"},
      {"abc", "abc"}, {"abc/def", "def"}, {"a/b/.x", ".x"}, {"a/b/c.", "c."}, {"a/b/c.x", "c.x"}, {"/a/b/", "b"},
  };
  for (const PathCase& c : base_cases) EXPECT_EQ(Base(c.in), c.want) << "Base(" << c.in << ")";

  const PathCase dir_cases[] = {
      {"", "."},         {".", "."},         {"/.", "/"},       {"/", "/"},         {"////", "/"},
      {"/foo", "/"},     {"x/", "x"},        {"abc", "."},      {"abc/def", "abc"}, {"a/b/.x", "a/b"},
      {"a/b/c.", "a/b"}, {"a/b/c.x", "a/b"}, {"/a/b/", "/a/b"}, {"a//b", "a"},      {"a/../b/c", "b"},
  };
  for (const PathCase& c : dir_cases) EXPECT_EQ(Dir(c.in), c.want) << "Dir(" << c.in << ")";

  // Only the last dot of the last element counts, so ".bashrc" is its own extension and "file."
  // gives ".".
  const PathCase ext_cases[] = {
      {"path.go", ".go"}, {"path.pb.go", ".go"},  {"a.dir/b", ""}, {"a.dir/b.go", ".go"}, {"a.dir/", ""},
      {"", ""},           {".bashrc", ".bashrc"}, {"file.", "."},
  };
  for (const PathCase& c : ext_cases) EXPECT_EQ(Ext(c.in), c.want) << "Ext(" << c.in << ")";
}

TEST(AbsTest, ResolvesAgainstTheCurrentDirectory) {
  EXPECT_TRUE(IsAbs("/x"));
  EXPECT_FALSE(IsAbs("x/"));
  EXPECT_FALSE(IsAbs(""));
  // getcwd fails when the current directory does not fit this fixed buffer, and the ASSERT then
  // stops the test.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(*Abs("/a/../b/"), "/b");
  EXPECT_EQ(*Abs("x/./y"), Join({cwd, "x/y"}));
  // Empty input joins to the current directory alone, which Join cleans.
  EXPECT_EQ(*Abs(""), Clean(cwd));
}

TEST(EvalSymlinksTest, ResolvesLinksAndReportsMissingPaths) {
  char dir_template[] = "/tmp/path_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  // The temporary folder is resolved first, so later comparisons use the same form realpath
  // returns even if /tmp is itself a link.
  const std::string dir = *EvalSymlinks(dir_template);
  const std::string link = dir + "/link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  // A path through the link with "." and a trailing slash resolves to the folder itself.
  EXPECT_EQ(*EvalSymlinks(link + "/./"), dir);

  auto missing = EvalSymlinks(dir + "/missing");
  ASSERT_FALSE(missing.ok());
  // The expected text carries the "lstat" prefix and the full path as passed.
  EXPECT_EQ(missing.error().text(), "lstat " + dir + "/missing: no such file or directory");
  EXPECT_TRUE(missing.error().Is(kNotFound));
  unlink(link.c_str());
  rmdir(dir.c_str());
}

// A link's target as written, a long one whole; a path that is no link fails.
TEST(ReadLinkTest, ReadsTheTargetAsWritten) {
  char dir_template[] = "/tmp/path_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // This target is longer than ReadLink's first 256-byte buffer, so it forces the buffer to grow.
  const std::string long_target = "../" + std::string(300, 'x') + "/config.json";
  for (const std::string& target : {std::string("../dotfiles/config.json"), long_target}) {
    // Both targets reuse one link name, so each round unlinks it before the next symlink call.
    const std::string link = dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(*ReadLink(link), target);
    unlink(link.c_str());
  }
  // A folder is not a link, so readlink fails with EINVAL.
  EXPECT_EQ(ReadLink(dir).error().text(), "readlink " + dir + ": invalid argument");
  rmdir(dir.c_str());
}

TEST(HomeDirTest, PrefersHomeVariable) {
  const char* saved = std::getenv("HOME");
  // The value is copied because the string getenv returned may change once setenv runs.
  const std::string old = saved ? saved : "";
  setenv("HOME", "/custom/home", 1);
  EXPECT_EQ(HomeDir(), "/custom/home");
  // The test assumes the account database records some home other than "/custom/home".
  EXPECT_NE(AccountHomeDir(), "/custom/home");  // the account database alone
  // An empty HOME is treated like an unset one, so HomeDir falls back to the account database.
  setenv("HOME", "", 1);
  EXPECT_FALSE(HomeDir().empty());  // from the account database
  EXPECT_EQ(HomeDir(), AccountHomeDir());
  // HOME is restored to its old value, or removed if it was unset before the test.
  if (saved)
    setenv("HOME", old.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace platform::fs
