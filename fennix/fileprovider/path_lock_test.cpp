#include "fennix/fileprovider/path_lock.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fennix::fileprovider {

class PathLocksPeer {
 public:
  // Number of paths with an entry (held or waited for).
  static size_t Size(const PathLocks& locks) {
    std::lock_guard<std::mutex> table(locks.table_mutex_);
    return locks.entries_.size();
  }
};

namespace {

TEST(PathLocksTest, ExcludesPerPathAndForgetsUnusedPaths) {
  PathLocks locks;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Half the threads share one path; the others use paths of their own.
        std::string path = t % 2 == 0 ? "/shared" : "/own/" + std::to_string(t);
        PathLocks::Guard guard = locks.Lock(path);
        if (t % 2 == 0 && inside.fetch_add(1) != 0) overlap = true;
        std::this_thread::yield();
        if (t % 2 == 0) inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(PathLocksPeer::Size(locks), 0u);
}

TEST(PathLocksTest, MovedGuardReleasesOnce) {
  PathLocks locks;
  {
    PathLocks::Guard first = locks.Lock("/a");
    PathLocks::Guard second(std::move(first));
    EXPECT_EQ(PathLocksPeer::Size(locks), 1u);
  }
  EXPECT_EQ(PathLocksPeer::Size(locks), 0u);
  PathLocks::Guard again = locks.Lock("/a");  // would deadlock if still held
  EXPECT_EQ(PathLocksPeer::Size(locks), 1u);
}

}  // namespace
}  // namespace fennix::fileprovider
