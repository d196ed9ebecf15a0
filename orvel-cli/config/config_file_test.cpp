/*
 * Exercises config.json handling in temporary directories. It covers defaults for a missing file,
 * the exact saved text and its modes, and decoding over defaults. It also covers saving through
 * symbolic links (dangling, into a missing folder, looping, or pointing at a folder) and the
 * wrapped error texts of Load and Save. Finally, it checks that Update's lock keeps concurrent
 * changes from overwriting each other.
 */
#include "orvel-cli/config/config_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/testing/program.h"

namespace orvel::config {
namespace {

using platform::testing::ModeOf;
using platform::testing::TempDir;

TEST(ConfigFileTest, MissingFileGivesDefaults) {
  TempDir dir;
  // The parent folder does not exist either, and Load still returns the defaults.
  auto store = Load(dir.Join("none/config.json"));
  ASSERT_TRUE(store.ok()) << store.error().text();
  EXPECT_EQ(store->current.cloud, "aws");
  EXPECT_EQ(store->current.env, "prod");
  EXPECT_EQ(store->request_timeout_seconds, 200);
  EXPECT_EQ(store->clouds["aws"].envs["prod"].url, "https://console.orvel-aws.example");
  EXPECT_EQ(store->clouds["aws"].envs["prod"].time_zone, 8);
  EXPECT_EQ(store->current.merchant, "");
}

TEST(ConfigFileTest, SaveWritesTheDocumentedShapeWithPrivateModes) {
  TempDir dir;
  const std::string path = dir.Join("home/.orvel-cli/config.json");
  Store store = MakeStore();
  Env& env = store.clouds["aws"].envs["prod"];
  env.headers["X-A"] = "<&>";
  // Neither current.merchant nor the merchant's current project is set. The expected text shows
  // Save's normalisation filling both from merchant "4" and project "34".
  env.merchants["4"] = Merchant{.id = "4", .name = "Shop", .projects = {{"34", {"34", "Game"}}}};
  // The empty name is left out of the saved user object.
  store.user = {"7", ""};
  ASSERT_TRUE(Save(path, store).ok());

  EXPECT_EQ(ModeOf(dir.Join("home/.orvel-cli")), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  auto text = platform::fs::ReadFile(path);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({
  "current": {
    "cloud": "aws",
    "env": "prod",
    "merchant": "4",
    "project": "34"
  },
  "clouds": {
    "aws": {
      "envs": {
        "prod": {
          "url": "https://console.orvel-aws.example",
          "time_zone": 8,
          "headers": {
            "X-A": "\u003c\u0026\u003e"
          },
          "current_merchant": "4",
          "merchants": {
            "4": {
              "id": "4",
              "name": "Shop",
              "current_project": "34",
              "projects": {
                "34": {
                  "id": "34",
                  "name": "Game"
                }
              }
            }
          }
        }
      }
    }
  },
  "request_timeout_seconds": 200,
  "user": {
    "id": "7"
  }
})");

  auto loaded = Load(path);
  ASSERT_TRUE(loaded.ok());
  // A reload re-encodes to the same bytes, so the format round-trips.
  EXPECT_EQ(Encode(*loaded), *text);
}

TEST(ConfigFileTest, LoadDecodesOverDefaults) {
  TempDir dir;
  // The file sets only current.env and one env under an alias cloud name.
  const std::string path =
      dir.WriteFile("config.json", R"({"current":{"env":"test"},"clouds":{"Quenra国服":{"envs":{"test":{}}}}})");
  auto store = Load(path);
  ASSERT_TRUE(store.ok()) << store.error().text();
  EXPECT_EQ(store->clouds.count("aliyun"), 1u);
  EXPECT_EQ(store->clouds["aws"].envs.count("prod"), 1u);  // default kept
  EXPECT_EQ(store->request_timeout_seconds, 200);
  // current.cloud was absent from the file, so the default stays.
  EXPECT_EQ(store->current.cloud, "aws");
}

TEST(ConfigFileTest, SaveTightensALooseExistingFile) {
  TempDir dir;
  const std::string path = dir.WriteFile("config.json", "{}");
  // The existing file is loosened so the test can show Save bringing it back to 0600.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  Store store = MakeStore();
  ASSERT_TRUE(Save(path, store).ok());
  EXPECT_EQ(ModeOf(path), 0600u);
}

// A config.json that GNU stow linked into a dotfiles package stays a link
// when it is saved: the package's file gets the new content (tightened to
// 0600), nothing is left beside either, and the next load reads it. A plain
// file stays a plain file with mode 0600.
TEST(ConfigFileTest, SaveWritesTheFileAStowedLinkLeadsTo) {
  TempDir home;
  // The package file starts at 0644 to check that the write tightens it.
  const std::string package = home.WriteFile("dotfiles/orvel/.orvel-cli/config.json", "{}");
  ASSERT_EQ(::chmod(package.c_str(), 0644), 0);
  // A sibling file in the link's folder must come through every save unchanged.
  const std::string beside = home.WriteFile(".orvel-cli/auth.json", "{}");
  const std::string link = home.Join(".orvel-cli/config.json");
  // The relative target must be kept exactly as written.
  ASSERT_EQ(::symlink("../dotfiles/orvel/.orvel-cli/config.json", link.c_str()), 0);
  Store store = MakeStore();
  store.user = {"7", "ann"};
  ASSERT_TRUE(Save(link, store).ok());
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(platform::fs::ReadLink(link).value_or(""), "../dotfiles/orvel/.orvel-cli/config.json");
  EXPECT_EQ(*platform::fs::ReadFile(package), Encode(store));
  EXPECT_EQ(ModeOf(package), 0600u);
  // No temporary file is left beside the package file.
  EXPECT_EQ(platform::fs::EntryNames(home.Join("dotfiles/orvel/.orvel-cli")), std::vector<std::string>{"config.json"});
  EXPECT_EQ(Load(link)->user.name, "ann");

  // Update goes through the same link and also leaves it a link.
  auto updated = Update(link, [](Store& s) {
    s.user.name = "bob";
    return platform::OkStatus();
  });
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Load(package)->user.name, "bob");

  const std::string plain = home.Join(".orvel-cli/plain.json");
  ASSERT_TRUE(Save(plain, store).ok());
  // The second save replaces an existing plain file, which must stay a regular file.
  ASSERT_TRUE(Save(plain, store).ok());
  ASSERT_EQ(::lstat(plain.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ModeOf(plain), 0600u);
  EXPECT_EQ(*platform::fs::ReadFile(beside), "{}");
}

// Links that lead to no file the store can hold: one that leads nowhere in
// a package that is there makes the file it names (and reads as no file
// until then); one into a folder that is gone, a loop, a link to a folder
// and a folder at the path itself fail with the store's context and change
// nothing, that folder's mode included.
TEST(ConfigFileTest, SaveThroughLinksThatLeadToNoFile) {
  TempDir home;
  ::mkdir(home.Join("dotfiles").c_str(), 0755);
  // The folder's mode is recorded to show that the failing saves leave it alone.
  const mode_t folder_mode = ModeOf(home.Join("dotfiles"));
  const std::string dangling = home.Join("dangling.json");
  // The link's folder exists but its file does not. Load treats that as a missing file, and Save
  // creates the file behind the link.
  ASSERT_EQ(::symlink("dotfiles/config.json", dangling.c_str()), 0);
  auto fresh = Load(dangling);
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  ASSERT_TRUE(Save(dangling, *fresh).ok());
  EXPECT_EQ(*platform::fs::ReadFile(home.Join("dotfiles/config.json")), Encode(*fresh));
  EXPECT_EQ(ModeOf(home.Join("dotfiles/config.json")), 0600u);
  EXPECT_EQ(platform::fs::ReadLink(dangling).value_or(""), "dotfiles/config.json");

  // Three broken links: one into a missing folder, one to itself and one to a folder.
  ASSERT_EQ(::symlink("moved/config.json", home.Join("gone.json").c_str()), 0);
  ASSERT_EQ(::symlink("loop.json", home.Join("loop.json").c_str()), 0);
  ASSERT_EQ(::symlink("dotfiles", home.Join("folder.json").c_str()), 0);
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"gone.json", "写入配置失败: lstat " + home.Join("moved") + "/: no such file or directory"},
      {"loop.json", "写入配置失败: open " + home.Join("loop.json") + ": too many levels of symbolic links"},
      {"folder.json", "写入配置失败: open " + home.Join("folder.json") + ": is a directory"},
  };
  Store store = MakeStore();
  for (const auto& c : cases) {
    const platform::Status st = Save(home.Join(c.name), store);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().text(), c.error);
  }
  // A folder standing where the file belongs fails the write in the same way.
  const platform::Status into_folder = Save(home.Join("dotfiles"), store);
  ASSERT_FALSE(into_folder.ok());
  EXPECT_TRUE(into_folder.error().text().starts_with("写入配置失败: rename ")) << into_folder.error().text();
  // The failed write leaves the folder's mode and its single entry as they were.
  EXPECT_EQ(ModeOf(home.Join("dotfiles")), folder_mode);
  EXPECT_EQ(platform::fs::EntryNames(home.Join("dotfiles")), std::vector<std::string>{"config.json"});
  // On Load, a looping link is a read error, not a missing file.
  EXPECT_TRUE(Load(home.Join("loop.json")).error().text().starts_with("读取配置失败: "));
}

TEST(ConfigFileTest, BrokenFilesFailWithChineseContext) {
  TempDir dir;
  auto bad = Load(dir.WriteFile("bad.json", "{"));
  ASSERT_FALSE(bad.ok());
  // rfind at position 0 tests that the text starts with the context.
  EXPECT_EQ(bad.error().text().rfind("解析配置失败: ", 0), 0u) << bad.error().text();
  auto wrong = Load(dir.WriteFile("wrong.json", R"({"request_timeout_seconds":"x"})"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text().rfind("解析配置失败: ", 0), 0u);
  // A directory at the path fails the read rather than giving defaults.
  auto dir_as_file = Load(dir.path());
  ASSERT_FALSE(dir_as_file.ok());
  EXPECT_EQ(dir_as_file.error().text().rfind("读取配置失败: ", 0), 0u) << dir_as_file.error().text();
}

// Two commands changing config.json at once must not lose each other's
// change: every read-modify-write holds the lock file.
TEST(ConfigFileUpdateTest, ChangesAreSerialisedByTheLockFile) {
  TempDir dir;
  const std::string path = dir.Join("cfg/config.json");
  auto held = Update(path, [&](Store& store) {
    // A second open of the lock file has its own flock lock, so a non-blocking flock from here
    // fails while Update holds the lock.
    int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is not held while the change runs";
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
    store.user = {"7", "ann"};
    return platform::OkStatus();
  });
  ASSERT_TRUE(held.ok()) << held.error().text();
  EXPECT_EQ(held->user.name, "ann");
  // The lock file is created with mode 0600.
  EXPECT_EQ(ModeOf(path + ".lock"), 0600u);

  std::vector<std::thread> writers;
  // Eight concurrent updates each add a different env. All eight must remain, along with the
  // earlier user, which holds only if no read-modify-write overlaps another.
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&path, i] {
      auto done = Update(path, [i](Store& store) {
        store.clouds["aws"].envs["e" + std::to_string(i)] = Env{.url = "https://h" + std::to_string(i)};
        return platform::OkStatus();
      });
      EXPECT_TRUE(done.ok());
    });
  }
  for (auto& t : writers) t.join();
  auto final_store = Load(path);
  ASSERT_TRUE(final_store.ok());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(final_store->clouds["aws"].envs.count("e" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(final_store->user.name, "ann");

  const std::string before = *platform::fs::ReadFile(path);
  auto refused = Update(path, [](Store& store) {
    // The change edits the store but then fails, so its edit must not be saved.
    store.user = {};
    return platform::Status(platform::Error("no"));
  });
  EXPECT_EQ(refused.error().text(), "no");
  EXPECT_EQ(*platform::fs::ReadFile(path), before);  // a failed change writes nothing
}

}  // namespace
}  // namespace orvel::config
