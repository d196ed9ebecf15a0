/*
 * Tests a file provider scoped to one folder of a local provider. The fixture builds the scope
 * from a padded folder name ending in "/./". The tests check four things: relative paths resolve
 * inside the scope; absolute or escaping paths are refused by each operation with a fixed error
 * text; every operation reaches the base provider under the scope folder; and a missing base or a
 * blank folder is refused.
 */
#include "kelvar/memory/scoped_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fennix/fileprovider/local_file_provider.h"
#include "platform/testing/program.h"

namespace kelvar::memory {
namespace {

using fennix::fileprovider::LocalFileProvider;
using ::testing::ElementsAre;

class ScopedProviderTest : public ::testing::Test {
 protected:
  ScopedProviderTest()
      : w_(root_.Join("w")),
        base_(std::make_shared<LocalFileProvider>(fennix::fileprovider::PermissionModel{root_.path(), {}, {}})) {
    root_.WriteFile("w/notes/a.txt", "alpha\n");
    root_.WriteFile("outside.txt", "secret\n");
    // The folder has blanks around it and a trailing "/./", yet every case below expects plain w_,
    // so the scope folder must come out trimmed and cleaned.
    scoped_ = *MakeFileProvider(base_, "  " + w_ + "/./ ");
  }

  platform::testing::TempDir root_;
  std::string w_;
  std::shared_ptr<const FileProvider> base_;
  std::shared_ptr<const FileProvider> scoped_;
};

TEST_F(ScopedProviderTest, ResolvesRelativePathsInsideTheScope) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"a/../b.txt", w_ + "/b.txt"}, {"", w_}, {" . ", w_}, {"x/..", w_}, {"  notes//a.txt ", w_ + "/notes/a.txt"},
      {"..notes", w_ + "/..notes"},
  };
  for (const Case& c : cases) {
    auto abs = scoped_->AbsPath(c.path);
    ASSERT_TRUE(abs.ok()) << c.path << ": " << abs.error().text();
    EXPECT_EQ(*abs, c.want) << c.path;
  }
}

TEST_F(ScopedProviderTest, RefusesAbsoluteAndEscapingPaths) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/etc/passwd", "absolute paths are not allowed inside workspace: /etc/passwd"},
      {" /x", "absolute paths are not allowed inside workspace:  /x"},
      {"../x", "path escapes workspace: ../x"},
      {"a/../../x", "path escapes workspace: a/../../x"},
      {"..", "path escapes workspace: .."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scoped_->AbsPath(c.path).error().text(), c.want);
    EXPECT_EQ(scoped_->Read(c.path).error().text(), c.want);
    EXPECT_EQ(scoped_->Write(c.path, "x").error().text(), c.want);
    EXPECT_EQ(scoped_->Grep(c.path, "x", 4096, nullptr).error().text(), c.want);
  }
  // None of the refused calls touched the file beside the scope; it is read through the unscoped
  // base, which may reach it.
  EXPECT_EQ(*base_->Read(root_.Join("outside.txt")), "secret\n");
}

TEST_F(ScopedProviderTest, ForwardsEveryOperation) {
  EXPECT_EQ(*scoped_->Read("notes/a.txt"), "alpha\n");
  ASSERT_TRUE(scoped_->Write("b.txt", "one").ok());
  ASSERT_TRUE(scoped_->Append("b.txt", "+two").ok());
  ASSERT_TRUE(scoped_->Edit("b.txt", "one", "1").ok());
  EXPECT_EQ(*base_->Read(w_ + "/b.txt"), "1+two");
  EXPECT_THAT(*scoped_->List(""), ElementsAre("b.txt", "notes"));
  EXPECT_EQ(scoped_->ListWithInfo("notes")->size(), 1u);
  EXPECT_THAT(*scoped_->Walk("."), ElementsAre("b.txt", "notes/a.txt"));
  EXPECT_THAT(scoped_->Grep("", "alpha", 4096, nullptr)->lines, ElementsAre("notes/a.txt:1:alpha"));
  ASSERT_TRUE(scoped_->Mkdir("d/e").ok());
  ASSERT_TRUE(scoped_->Delete("d/e").ok());
  // The permission checks take paths relative to the scope, like the operations above.
  EXPECT_TRUE(scoped_->CheckReadablePath("d").ok());
  EXPECT_TRUE(scoped_->CheckWritablePath("d").ok());
  // All three permission entries report the cleaned scope folder, not the base provider's root.
  std::map<std::string, std::string> info{{"base_dir", w_}, {"readable_dirs", w_}, {"writable_dirs", w_}};
  EXPECT_EQ(scoped_->GetPermissionInfo(), info);
}

TEST(MakeFileProviderTest, NeedsABaseAndAFolder) {
  // A null base is refused before the folder is looked at; a folder of only blanks counts as no
  // folder.
  EXPECT_EQ(MakeFileProvider(nullptr, "/w").error().text(), "scoped provider: base provider is required");
  auto base = std::make_shared<LocalFileProvider>(fennix::fileprovider::PermissionModel{"/", {}, {}});
  EXPECT_EQ(MakeFileProvider(base, " \t").error().text(), "scoped provider: scope dir is required");
}

}  // namespace
}  // namespace kelvar::memory
