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
#include "platform/testing/program.h"

namespace orvel::config {
namespace {

using platform::testing::ModeOf;
using platform::testing::TempDir;

TEST(ConfigFileTest, MissingFileGivesDefaults) {
  TempDir dir;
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
  env.merchants["4"] = Merchant{.id = "4", .name = "Shop", .projects = {{"34", {"34", "Game"}}}};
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
  EXPECT_EQ(Encode(*loaded), *text);
}

TEST(ConfigFileTest, LoadDecodesOverDefaults) {
  TempDir dir;
  const std::string path =
      dir.WriteFile("config.json", R"({"current":{"env":"test"},"clouds":{"Quenra国服":{"envs":{"test":{}}}}})");
  auto store = Load(path);
  ASSERT_TRUE(store.ok()) << store.error().text();
  EXPECT_EQ(store->clouds.count("aliyun"), 1u);
  EXPECT_EQ(store->clouds["aws"].envs.count("prod"), 1u);  // default kept
  EXPECT_EQ(store->request_timeout_seconds, 200);
  EXPECT_EQ(store->current.cloud, "aws");
}

TEST(ConfigFileTest, SaveTightensALooseExistingFile) {
  TempDir dir;
  const std::string path = dir.WriteFile("config.json", "{}");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  Store store = MakeStore();
  ASSERT_TRUE(Save(path, store).ok());
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(ConfigFileTest, BrokenFilesFailWithChineseContext) {
  TempDir dir;
  auto bad = Load(dir.WriteFile("bad.json", "{"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("解析配置失败: ", 0), 0u) << bad.error().text();
  auto wrong = Load(dir.WriteFile("wrong.json", R"({"request_timeout_seconds":"x"})"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text().rfind("解析配置失败: ", 0), 0u);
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
  EXPECT_EQ(ModeOf(path + ".lock"), 0600u);

  std::vector<std::thread> writers;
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
    store.user = {};
    return platform::Status(platform::Error("no"));
  });
  EXPECT_EQ(refused.error().text(), "no");
  EXPECT_EQ(*platform::fs::ReadFile(path), before);  // a failed change writes nothing
}

}  // namespace
}  // namespace orvel::config
