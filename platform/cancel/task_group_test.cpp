/*
 * Checks TaskGroup with gtest: tasks that all succeed, a first error cancelling the others, an
 * exception turned into an error, cancellation of the parent reaching tasks while the destructor
 * waits, and tasks that start tasks.
 */
#include "platform/cancel/task_group.h"

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

namespace platform::cancel {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, AllSucceedThenContextEnds) {
  std::atomic<int> ran{0};
  TaskGroup group(Background());
  for (int i = 0; i < 8; ++i) {
    group.Start([&] {
      ++ran;
      return OkStatus();
    });
  }
  EXPECT_TRUE(group.Wait().ok());
  EXPECT_EQ(ran.load(), 8);
  EXPECT_TRUE(group.context().Done());
}

TEST(TaskGroupTest, FirstErrorCancelsTheOthers) {
  TaskGroup group(Background());
  std::atomic<int> saw_cancel{0};
  for (int i = 0; i < 3; ++i) {
    group.Start([&] {
      // These three tasks block for up to 30 seconds; only the failing task below ends the context
      // early.
      if (!group.context().WaitFor(30s)) return Status(Error("not cancelled"));
      ++saw_cancel;
      return Status(*group.context().Err());
    });
  }
  group.Start([] { return Status(Error("tool failed")); });
  Status status = group.Wait();
  ASSERT_FALSE(status.ok());
  // The waiting tasks see the cancel only after Finish has stored the first error, so their
  // canceled errors never replace "tool failed".
  EXPECT_EQ(status.error().text(), "tool failed");
  EXPECT_EQ(saw_cancel.load(), 3);
}

TEST(TaskGroupTest, ThrowingTaskBecomesError) {
  TaskGroup group(Background());
  group.Start([]() -> Status { throw std::runtime_error("boom"); });
  Status status = group.Wait();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "panic: boom");
  EXPECT_TRUE(group.context().Done());
}

TEST(TaskGroupTest, ParentCancellationReachesTasksAndDestructorWaits) {
  auto [parent, cancel] = WithCancel(Background());
  std::atomic<bool> finished{false};
  {
    TaskGroup group(parent);
    group.Start([&] {
      group.context().Wait();
      finished = true;
      return OkStatus();
    });
    // The task is blocked in Wait until this cancel reaches it; leaving the block then runs the
    // destructor, which joins the task.
    cancel();
  }
  EXPECT_TRUE(finished.load());
}

TEST(TaskGroupTest, TasksMayStartTasks) {
  TaskGroup group(Background());
  std::atomic<int> ran{0};
  group.Start([&] {
    // The inner Start adds a thread after Wait may already have swapped out the list, and Wait's
    // loop picks it up on the next pass.
    group.Start([&] {
      ++ran;
      return OkStatus();
    });
    ++ran;
    return OkStatus();
  });
  EXPECT_TRUE(group.Wait().ok());
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace platform::cancel
