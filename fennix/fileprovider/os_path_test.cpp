/*
 * Checks ToOsPath and RealPath against real directories made in a temporary directory. ToOsPath is
 * tried with ASCII paths, with every pairing of stored and written normalisation form, and with
 * both forms on disk at once. RealPath is tried with relative, absolute, dangling and looping
 * links.
 */
#include "fennix/fileprovider/os_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fennix/fileprovider/testing/unicode_names.h"
#include "platform/testing/program.h"
#include "platform/text/utf8.h"

namespace fennix::fileprovider {
namespace {

using testing::kNfc;
using testing::kNfd;

TEST(ToOsPathTest, AsciiPathsPassUntouched) { EXPECT_EQ(ToOsPath("/no/such/dir/a.txt"), "/no/such/dir/a.txt"); }

// A name on disk is found whatever form it is asked for in; what is not on
// disk yet, and all below it, keeps the bytes it was asked for in.
TEST(ToOsPathTest, FindsStoredNamesInAnyFormAndKeepsNewNamesAsWritten) {
  for (const testing::FormPair& pair : testing::kFormPairs) {
    // Confirms each pair really are each other's forms, so a failure below comes from the lookup
    // and not from the test table.
    ASSERT_EQ(platform::text::ToNfd(pair.nfc), pair.nfd) << pair.what;
    ASSERT_EQ(platform::text::ToNfc(pair.nfd), pair.nfc) << pair.what;
    for (const char* stored : {pair.nfc, pair.nfd}) {
      platform::testing::TempDir dir;
      // Only the top directory exists, so just that component can change form. With stored NFD and
      // written NFC, it maps to NFD while the missing "written/written.txt" below it keeps its NFC
      // bytes.
      ASSERT_EQ(::mkdir(dir.Join(stored).c_str(), 0755), 0);
      for (const char* written : {pair.nfc, pair.nfd}) {
        SCOPED_TRACE(std::string(pair.what) + (stored == pair.nfc ? ", stored NFC" : ", stored NFD") +
                     (written == pair.nfc ? ", written NFC" : ", written NFD"));
        const std::string tail = std::string(written) + "/" + written + ".txt";
        EXPECT_EQ(ToOsPath(dir.Join(std::string(written) + "/" + tail)), dir.Join(std::string(stored) + "/" + tail));
        // "new" is ASCII and missing, so the lookup stops there and every later component keeps
        // its written bytes.
        EXPECT_EQ(ToOsPath(dir.Join("new/" + tail)), dir.Join("new/" + tail));
      }
    }
  }
}

// Where both forms are on disk (two names to Linux), the one asked for is
// the one taken.
TEST(ToOsPathTest, OfTwoStoredFormsTheWrittenOneIsTaken) {
  platform::testing::TempDir dir;
  dir.WriteFile(std::string(kNfc) + ".txt", "composed");
  dir.WriteFile(std::string(kNfd) + ".txt", "decomposed");
  // Both files exist, so the form tried first, the written one, is the one returned.
  EXPECT_EQ(ToOsPath(dir.Join(std::string(kNfc) + ".txt")), dir.Join(std::string(kNfc) + ".txt"));
  EXPECT_EQ(ToOsPath(dir.Join(std::string(kNfd) + ".txt")), dir.Join(std::string(kNfd) + ".txt"));
}

TEST(RealPathTest, ResolvesLinksAndKeepsMissingTail) {
  platform::testing::TempDir dir;
  ASSERT_EQ(::mkdir(dir.Join("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", dir.Join("rel-link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("abs-link").c_str()), 0);
  // The target of this link does not exist, so RealPath must follow a link even when where it
  // leads is missing.
  ASSERT_EQ(::symlink("../outside/target", dir.Join("real/dangling").c_str()), 0);
  // A link to itself pushes "loop" again on each hop, so the walk stops with ELOOP once it passes
  // the hop limit.
  ASSERT_EQ(::symlink("loop", dir.Join("loop").c_str()), 0);
  // The expected paths are built from the temporary directory's own resolved path, so a link
  // within it does not break the comparison.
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
