#include "fennix/fileprovider/permission_model.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/path.h"
#include "platform/testing/program.h"

namespace fennix::fileprovider {
namespace {

TEST(PermissionModelTest, AbsPath) {
  PermissionModel model{"/w", {}, {}};
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/../b.txt", "/w/b.txt"},
      {"", "/w"},
      {".", "/w"},
      {"../etc/passwd", "/etc/passwd"},
      {"/x//y/../z/", "/x/z"},
      {"~/notes", "/w/~/notes"},
      {"cafe\xCC\x81.txt", "/w/caf\xC3\xA9.txt"},  // decomposed in, composed out
  };
  for (const Case& c : cases) EXPECT_EQ(model.AbsPath(c.in), c.want) << c.in;
}

TEST(PermissionModelTest, IsInsideIsTextual) {
  EXPECT_TRUE(IsInside("/w", "/w"));
  EXPECT_TRUE(IsInside("/w/", "/w/a/../b"));
  EXPECT_TRUE(IsInside("/w", "/w/..x"));
  EXPECT_FALSE(IsInside("/w", "/w/../x"));
  EXPECT_FALSE(IsInside("/w", "/wx"));
  EXPECT_FALSE(IsInside("/w", "w/a"));  // relative against absolute: unknown, so outside
  EXPECT_TRUE(IsInside("/caf\xC3\xA9", "/cafe\xCC\x81/a"));
}

TEST(PermissionModelTest, ChecksAgainstTheLists) {
  PermissionModel model{"/w", {"/w"}, {"/w/out", "/tmp/x"}};
  struct Case {
    std::string path;
    bool readable, writable;
  } cases[] = {
      {"/w", true, false},          {"/w/a.txt", true, false},
      {"/w/out/a.txt", true, true}, {"/w/out/../a.txt", true, false},
      {"/tmp/x/y", false, true},    {"/etc/passwd", false, false},
      {"/w2/a", false, false},      {"w/a.txt", false, false},  // relative: not made absolute by the check
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model.CheckReadable(c.path).ok(), c.readable) << c.path;
    EXPECT_EQ(model.CheckWritable(c.path).ok(), c.writable) << c.path;
  }
  EXPECT_EQ(model.CheckReadable("/etc//passwd").error().text(), "path not under any readable dir: /etc/passwd");
  EXPECT_EQ(model.CheckWritable("/w/a").error().text(), "path not under any writable dir: /w/a");
}

TEST(PermissionModelTest, EmptyListsAllowEverything) {
  PermissionModel model{"/w", {}, {}};
  EXPECT_TRUE(model.CheckReadable("/etc/passwd").ok());
  EXPECT_TRUE(model.CheckWritable("relative/x").ok());
}

TEST(PermissionModelTest, RelativeListedDirsAreTakenFromTheCurrentDir) {
  auto cwd = platform::fs::Abs(".");
  ASSERT_TRUE(cwd.ok());
  PermissionModel model{"/w", {"sub"}, {}};
  EXPECT_TRUE(model.CheckReadable(*cwd + "/sub/a").ok());
  EXPECT_FALSE(model.CheckReadable(*cwd + "/a").ok());
}

TEST(PermissionModelTest, LinksMustNotLeadOutOfTheAllowedDirs) {
  platform::testing::TempDir root;
  std::string w = root.Join("w");
  root.WriteFile("w/inner/a.txt", "in");
  root.WriteFile("secret/s.txt", "out");
  ASSERT_EQ(::symlink(root.Join("secret").c_str(), root.Join("w/out-dir").c_str()), 0);
  ASSERT_EQ(::symlink("inner", root.Join("w/in-dir").c_str()), 0);
  ASSERT_EQ(::symlink("../secret/new.txt", root.Join("w/dangling").c_str()), 0);
  ASSERT_EQ(::symlink(w.c_str(), root.Join("w-link").c_str()), 0);

  PermissionModel model{w, {w}, {w}};
  EXPECT_TRUE(model.CheckReadable(w + "/in-dir/a.txt").ok());
  EXPECT_TRUE(model.CheckWritable(w + "/in-dir/new/b.txt").ok());
  EXPECT_EQ(model.CheckReadable(w + "/out-dir/s.txt").error().text(),
            "path not under any readable dir: " + w + "/out-dir/s.txt");
  EXPECT_FALSE(model.CheckWritable(w + "/out-dir/new.txt").ok());
  EXPECT_FALSE(model.CheckWritable(w + "/dangling").ok());

  // An allowed folder reached through a link is still itself.
  PermissionModel linked{root.Join("w-link"), {root.Join("w-link")}, {}};
  EXPECT_TRUE(linked.CheckReadable(root.Join("w-link/inner/a.txt")).ok());
  EXPECT_FALSE(linked.CheckReadable(root.Join("w-link/out-dir/s.txt")).ok());
}

TEST(PermissionModelTest, PermissionInfo) {
  PermissionModel lists{"/w", {"/a", "/b"}, {"/c"}};
  std::map<std::string, std::string> want{{"base_dir", "/w"}, {"readable_dirs", "/a, /b"}, {"writable_dirs", "/c"}};
  EXPECT_EQ(lists.GetPermissionInfo(), want);
  PermissionModel none{"/w", {}, {}};
  want = {{"base_dir", "/w"}, {"readable_dirs", "/w"}, {"writable_dirs", "/w"}};
  EXPECT_EQ(none.GetPermissionInfo(), want);
}

}  // namespace
}  // namespace fennix::fileprovider
