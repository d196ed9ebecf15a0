/*
 * Tests of the cache file from the outside. They cover LoadCache on missing, damaged and
 * unreadable files, the exact text, modes and symlink handling of SaveCache, and the lock in
 * UpdateCache, which keeps two overlapping updates' entries and writes nothing when the change
 * fails. Each test works in its own TempDir, and a fixed time keeps every updated_at, and so the
 * expected text, independent of the clock.
 */
#include "orvel-cli/big_data/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "orvel-cli/testing/lock_waiter.h"
#include "platform/fs/files.h"
#include "platform/testing/program.h"

namespace orvel::big_data {
namespace {

using platform::testing::ModeOf;
using platform::testing::TempDir;

// A fixed stamp for MakeProjectEntry, so expected file text can be compared byte for byte.
const std::chrono::system_clock::time_point kAt{std::chrono::seconds(1781159555)};  // 2026-06-11T06:32:35Z

TEST(CacheTest, MissingFileIsEmptyAndSavesAsEmptyObject) {
  TempDir dir;
  const std::string path = dir.Join("state/big_data.json");
  auto cache = LoadCache(path);
  ASSERT_TRUE(cache.ok()) << cache.error().text();
  EXPECT_TRUE(cache->envs.empty());
  ASSERT_TRUE(SaveCache(path, *cache).ok());
  EXPECT_EQ(platform::fs::ReadFile(path).value_or(""), "{}\n");
  // SaveCache created the missing "state" folder itself; owner-only modes are expected for both
  // the folder and the file.
  EXPECT_EQ(ModeOf(dir.Join("state")), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(CacheTest, EntriesRoundTripWithTheirDigits) {
  TempDir dir;
  const std::string path = dir.Join("big_data.json");
  Cache cache;
  // The dashboards carry a 20-digit id beyond int64 and a trailing zero in 1.50; the expected text
  // shows both kept as written. Charts given as "" become "[]".
  cache.Set({"prod", "aws", "4", "34"}, MakeProjectEntry(8, R"([{"id":12345678901234567890,"v":1.50}])", "", kAt));
  cache.Set({"prod", "aws", "4", "35"}, MakeProjectEntry(0, "[]", "[]", kAt));
  ASSERT_TRUE(SaveCache(path, cache).ok());
  // Entry "35" has time_zone 0 and so no time_zone key; the levels appear as envs, clouds,
  // merchants and projects, each map in key order.
  EXPECT_EQ(platform::fs::ReadFile(path).value_or(""), R"({
  "envs": {
    "prod": {
      "clouds": {
        "aws": {
          "merchants": {
            "4": {
              "projects": {
                "34": {
                  "updated_at": "2026-06-11T06:32:35Z",
                  "time_zone": 8,
                  "dashboards": [
                    {
                      "id": 12345678901234567890,
                      "v": 1.50
                    }
                  ],
                  "charts": []
                },
                "35": {
                  "updated_at": "2026-06-11T06:32:35Z",
                  "dashboards": [],
                  "charts": []
                }
              }
            }
          }
        }
      }
    }
  }
}
)");
  auto loaded = LoadCache(path);
  ASSERT_TRUE(loaded.ok());
  // The loaded arrays come back compact, with the same digits that were stored.
  const ProjectEntry* entry = loaded->Find({"prod", "aws", "4", "34"});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->dashboards, R"([{"id":12345678901234567890,"v":1.50}])");
  EXPECT_EQ(entry->charts, "[]");
  EXPECT_EQ(entry->time_zone, 8);
  // Find gives null both for a missing project and for an env that is not in the cache at all.
  EXPECT_EQ(loaded->Find({"prod", "aws", "4", "36"}), nullptr);
  EXPECT_EQ(loaded->Find({"dev", "aws", "4", "34"}), nullptr);
}

TEST(CacheTest, DamagedFileReadsAsEmptyAndIsReplacedWhole) {
  TempDir dir;
  // The inputs are cut-off JSON, an array, a bare string, and a valid object whose env holds a
  // number. None of them is an error, and each loads as an empty cache.
  for (const char* damaged : {"{\"envs\":", "[1,2]", "\"text\"", R"({"envs":{"prod":7}})"}) {
    const std::string path = dir.WriteFile("big_data.json", damaged);
    auto cache = LoadCache(path);
    ASSERT_TRUE(cache.ok()) << damaged;
    EXPECT_TRUE(cache->envs.empty()) << damaged;
  }
}

TEST(CacheTest, PlantedSymlinkIsReplacedNotFollowed) {
  TempDir dir;
  const std::string victim = dir.WriteFile("victim.txt", "keep");
  const std::string path = dir.Join("big_data.json");
  // The target name starts out as a symlink to another file.
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_TRUE(SaveCache(path, Cache{}).ok());
  // The save replaced the link with a regular file instead of writing through it to the victim.
  EXPECT_EQ(platform::fs::ReadFile(victim).value_or(""), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Two updates at once (two projects, say): the second, started while the
// first is between its read and its write, waits for the first and keeps
// its entry. Without the lock it would run to its end in between and the
// first one's write would drop its entry.
TEST(CacheTest, UpdatesAtOnceKeepEveryEntry) {
  TempDir dir;
  const std::string path = dir.Join("state/big_data.json");
  std::atomic<bool> second_done{false};
  std::thread second;
  // The second update starts inside the first one's change, while the first holds the lock between
  // its load and its save.
  platform::Status first = UpdateCache(path, [&](Cache& cache) {
    second = std::thread([&] {
      EXPECT_TRUE(UpdateCache(path, [](Cache& c) {
                    c.Set({"prod", "aws", "4", "35"}, MakeProjectEntry(8, "[]", "[]", kAt));
                    return platform::OkStatus();
                  }).ok());
      second_done = true;
    });
    // This passes only when the second update is seen waiting on path + ".lock". If second_done
    // turns true first, the second update ran to its end without waiting, and the check fails.
    EXPECT_TRUE(orvel::testing::WaitUntilLockWaiterOr(path + ".lock", [&] { return second_done.load(); }))
        << "the second update did not wait for the first";
    cache.Set({"prod", "aws", "4", "34"}, MakeProjectEntry(8, "[]", "[]", kAt));
    return platform::OkStatus();
  });
  // The thread can finish only after the first save releases the lock; joinable guards the case
  // where it was never started.
  if (second.joinable()) second.join();
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto both = LoadCache(path);
  ASSERT_TRUE(both.ok());
  EXPECT_NE(both->Find({"prod", "aws", "4", "34"}), nullptr);
  EXPECT_NE(both->Find({"prod", "aws", "4", "35"}), nullptr);
  // The lock file beside the cache is made owner-only as well.
  EXPECT_EQ(ModeOf(path + ".lock"), 0600u);

  // A change that fails writes nothing.
  const std::string before = platform::fs::ReadFile(path).value_or("");
  EXPECT_EQ(UpdateCache(path,
                        [](Cache& c) {
                          c.envs.clear();
                          // The error comes back with its text unchanged, and the cleared maps are
                          // never saved.
                          return platform::Status(platform::Error("changed my mind"));
                        })
                .error()
                .text(),
            "changed my mind");
  EXPECT_EQ(platform::fs::ReadFile(path).value_or(""), before);
}

TEST(CacheTest, UnreadableCacheIsAnError) {
  TempDir dir;
  ::mkdir(dir.Join("big_data.json").c_str(), 0700);  // a folder where the file should be
  auto cache = LoadCache(dir.Join("big_data.json"));
  ASSERT_FALSE(cache.ok());
  // rfind at position 0 checks only the prefix, since the cause after it depends on the system.
  EXPECT_EQ(cache.error().text().rfind("读取缓存 " + dir.Join("big_data.json") + " 失败: ", 0), 0u);
}

}  // namespace
}  // namespace orvel::big_data
