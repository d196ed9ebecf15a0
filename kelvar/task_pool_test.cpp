#include "kelvar/task_pool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kelvar/testing/run_fixture.h"

namespace kelvar {

class TaskPoolPeer {
 public:
  // Threads that wait for a task.
  static size_t IdleWorkers(const TaskPool& pool) {
    std::lock_guard<std::mutex> lock(pool.mu_);
    return pool.idle_;
  }
};

namespace {

using testing::WaitUntil;

class TaskPoolTest : public ::testing::Test {
 protected:
  // Every worker must be gone before the pool is destroyed.
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([&] { return pool_.Workers() == 0; }));
  }

  TaskPool pool_{std::chrono::milliseconds(50)};
};

TEST_F(TaskPoolTest, TasksStartAtOnceWithoutALimit) {
  // Every task holds its thread until all have arrived and the test has
  // counted the threads: a pool that queued or limited tasks would never
  // get there. The count is taken while the tasks still run, since idle
  // threads of this pool end soon after their task.
  constexpr int kTasks = 16;
  std::atomic<int> arrived{0};
  std::atomic<bool> released{false};
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool_
                    .Start([&] {
                      ++arrived;
                      WaitUntil([&] { return released.load(); });
                      ++finished;
                    })
                    .ok());
  }
  EXPECT_TRUE(WaitUntil([&] { return arrived.load() == kTasks; }));
  EXPECT_EQ(pool_.Workers(), size_t{kTasks});
  EXPECT_EQ(TaskPoolPeer::IdleWorkers(pool_), 0u);
  released = true;
  ASSERT_TRUE(WaitUntil([&] { return finished.load() == kTasks; }));
}

TEST_F(TaskPoolTest, IdleThreadsAreReusedAndSurviveAThrowingTask) {
  // The idle thread must still be there when the test looks: with the
  // fixture's 50 ms a busy machine can hold the test thread past it.
  TaskPool pool{std::chrono::seconds(5)};
  std::atomic<int> done{0};
  ASSERT_TRUE(pool.Start([&] {
                    ++done;
                    throw std::runtime_error("escapes");
                  })
                  .ok());
  for (int i = 1; i < 5; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return done.load() == i && TaskPoolPeer::IdleWorkers(pool) == 1; }));
    ASSERT_TRUE(pool.Start([&] { ++done; }).ok());
  }
  ASSERT_TRUE(WaitUntil([&] { return done.load() == 5; }));
  EXPECT_EQ(pool.Workers(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return pool.Workers() == 0; }));
}

TEST_F(TaskPoolTest, ATaskReleasesWhatItHoldsWhenItEnds) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(pool_.Start([held = std::move(held)] {}).ok());
  EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace kelvar
