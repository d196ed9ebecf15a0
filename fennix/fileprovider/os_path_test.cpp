#include "fennix/fileprovider/os_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fennix/fileprovider/testing/unicode_names.h"
#include "platform/testing/program.h"

namespace fennix::fileprovider {
namespace {

using testing::kNfc;
using testing::kNfd;

TEST(ToOsPathTest, AsciiPathsPassUntouched) { EXPECT_EQ(ToOsPath("/no/such/dir/a.txt"), "/no/such/dir/a.txt"); }

TEST(ToOsPathTest, FindsNamesStoredInEitherForm) {
  platform::testing::TempDir dir;
  ASSERT_EQ(::mkdir(dir.Join(kNfc).c_str(), 0755), 0);  // stored composed
  dir.WriteFile(std::string(kNfc) + "/" + kNfd, "x");   // file inside stored decomposed

  std::string logical = dir.Join(std::string(kNfc) + "/" + kNfc);
  EXPECT_EQ(ToOsPath(logical), dir.Join(std::string(kNfc) + "/" + kNfd));
}

TEST(ToOsPathTest, MissingComponentsTakeTheDecomposedForm) {
  platform::testing::TempDir dir;
  EXPECT_EQ(ToOsPath(dir.Join(std::string(kNfc) + "/" + kNfc)), dir.Join(std::string(kNfd) + "/" + kNfd));
}

TEST(RealPathTest, ResolvesLinksAndKeepsMissingTail) {
  platform::testing::TempDir dir;
  ASSERT_EQ(::mkdir(dir.Join("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", dir.Join("rel-link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("abs-link").c_str()), 0);
  ASSERT_EQ(::symlink("../outside/target", dir.Join("real/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.Join("loop").c_str()), 0);
  auto real_root = RealPath(dir.path());
  ASSERT_TRUE(real_root.ok());

  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.Join("rel-link/new/file.txt"), *real_root + "/real/new/file.txt"},
      {dir.Join("abs-link/../x"), *real_root + "/x"},
      {dir.Join("real/dangling"), *real_root + "/outside/target"},
      {dir.Join("rel-link/dangling"), *real_root + "/outside/target"},
  };
  for (const Case& c : cases) {
    auto got = RealPath(c.path);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.path;
  }
  auto loop = RealPath(dir.Join("loop/x"));
  ASSERT_FALSE(loop.ok());
  EXPECT_NE(loop.error().text().find("too many levels of symbolic links"), std::string::npos);
}

}  // namespace
}  // namespace fennix::fileprovider
