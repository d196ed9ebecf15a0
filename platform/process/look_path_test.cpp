/*
 * Checks LookPath and IsExecutable against two temporary directories. bin_ holds an executable
 * "tool" and a non-executable "plain", created afresh for each test, and other_ gets a second
 * "tool" when a test needs one.
 */
#include "platform/process/look_path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace platform::process {
namespace {

using platform::testing::TempDir;
using platform::testing::WriteScript;

class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = WriteScript(bin_.path(), "tool", "exit 0\n");
    plain_ = bin_.WriteFile("plain", "not executable\n");
  }
  TempDir bin_;
  TempDir other_;
  std::string tool_;
  std::string plain_;
};

TEST_F(LookPathTest, FindsFirstExecutableOnList) {
  WriteScript(other_.path(), "tool", "exit 1\n");
  // "/nonexistent" is passed over silently, and bin_'s tool wins over other_'s, so list order
  // decides.
  std::string list = "/nonexistent:" + bin_.path() + ":" + other_.path();
  auto found = LookPath("tool", list);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, tool_);

  // A non-executable file of that name is passed over.
  auto skipped = LookPath("plain", bin_.path() + "/:" + other_.path());
  ASSERT_FALSE(skipped.ok());
}

TEST_F(LookPathTest, NameWithSlashIsCheckedAsItStands) {
  // An empty list would search ".", but a name with a slash skips the search entirely.
  auto found = LookPath(tool_, "");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, tool_);
  EXPECT_TRUE(IsExecutable(tool_));
  EXPECT_FALSE(IsExecutable(plain_));
  EXPECT_FALSE(IsExecutable(bin_.path()));
}

TEST_F(LookPathTest, ErrorTexts) {
  struct Case {
    std::string name;
    std::string list;
    std::string text;
    std::string_view code;
  };
  const std::string missing = bin_.Join("missing");
  // An empty code leaves only the text checked, as for the directory case, which carries no code.
  const Case cases[] = {
      {"no-such-tool", bin_.path(), R"(exec: "no-such-tool": executable file not found in $PATH)", kNotFound},
      {"", bin_.path(), R"(exec: "": executable file not found in $PATH)", kNotFound},
      {"tool", "", R"(exec: "tool": executable file not found in $PATH)", kNotFound},
      {missing, "", "exec: \"" + missing + "\": stat " + missing + ": no such file or directory", kNotFound},
      {plain_, "", "exec: \"" + plain_ + "\": permission denied", kPermission},
      {bin_.path() + "/", "", "exec: \"" + bin_.path() + "/\": is a directory", ""},
  };
  for (const Case& c : cases) {
    auto found = LookPath(c.name, c.list);
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_EQ(found.error().text(), c.text);
    if (!c.code.empty()) {
      EXPECT_TRUE(found.error().Is(c.code)) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::process
