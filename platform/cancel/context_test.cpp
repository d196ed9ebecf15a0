/*
 * Exercises the contexts from context.h through gtest cases: the background context that never
 * ends, explicit cancel, cancellation passing from parents to descendants, deadlines fired by the
 * timer thread, callback order and thread, the Registration reset promise, and removal of finished
 * children from their parent. Each test builds contexts with WithCancel, WithTimeout or
 * WithDeadline and watches them through Done, Err, Deadline, WaitFor, Sleep and OnDone callbacks.
 * Waits that should end quickly are bounded by kGuard, so a broken implementation fails the test
 * instead of hanging it.
 */
#include "platform/cancel/context.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform::cancel {
namespace {

using namespace std::chrono_literals;

// Generous guard for things that should happen "promptly"; only a failing
// test ever waits this long.
constexpr auto kGuard = 10s;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.Deadline().has_value());
  EXPECT_FALSE(bg.WaitFor(1ms));
  EXPECT_TRUE(bg.Sleep(1ms).ok());
  bool ran = false;
  // The background context drops the callback, so it does not run even while the Registration is
  // held.
  Registration reg = bg.OnDone([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(ContextTest, CancelSetsExactErrorOnce) {
  auto [ctx, cancel] = WithCancel(Background());
  EXPECT_FALSE(ctx.Done());
  int calls = 0;
  Registration reg = ctx.OnDone([&] { ++calls; });
  cancel();
  // The second call finds the context already ended and does nothing, which is why calls stays at
  // 1.
  cancel();
  ASSERT_TRUE(ctx.Done());
  EXPECT_EQ(ctx.Err()->text(), "context canceled");
  EXPECT_TRUE(ctx.Err()->Is(kCanceled));
  EXPECT_EQ(calls, 1);
  // On an ended context Sleep returns the context's error at once instead of sleeping for kGuard.
  Status slept = ctx.Sleep(kGuard);
  ASSERT_FALSE(slept.ok());
  EXPECT_EQ(slept.error().text(), "context canceled");
}

TEST(ContextTest, CancellationFlowsDownNotUp) {
  auto [parent, cancel_parent] = WithCancel(Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);
  // The grandchild's own one-hour deadline is far off, so when its grandparent is cancelled it
  // ends with kCanceled, not the deadline error.
  auto [grandchild, cancel_grandchild] = WithTimeout(child, 1h);

  // Cancelling one child must leave the parent and the other child running: ending flows only down
  // the tree.
  cancel_sibling();
  EXPECT_TRUE(sibling.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(child.Done());

  cancel_parent();
  EXPECT_TRUE(child.Done());
  ASSERT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err()->Is(kCanceled));
}

TEST(ContextTest, ChildOfEndedParentStartsEnded) {
  // A negative timeout puts the deadline in the past, so the context has already ended when
  // WithTimeout returns.
  auto [parent, cancel] = WithTimeout(Background(), -1s);
  ASSERT_TRUE(parent.Done());
  EXPECT_EQ(parent.Err()->text(), "context deadline exceeded");
  auto [child, cancel_child] = WithCancel(parent);
  ASSERT_TRUE(child.Done());
  // The child takes over its parent's reason, kDeadlineExceeded, rather than getting kCanceled.
  EXPECT_TRUE(child.Err()->Is(kDeadlineExceeded));
}

TEST(ContextTest, DeadlineFiresCallbacksAndWakesWaiters) {
  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  std::promise<std::thread::id> fired;
  Registration reg = ctx.OnDone([&] { fired.set_value(std::this_thread::get_id()); });
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::async(std::launch::async, [c = ctx] { return c.WaitFor(kGuard); }));
  }
  auto fired_future = fired.get_future();
  ASSERT_EQ(fired_future.wait_for(kGuard), std::future_status::ready);
  // The deadline callback ran on a thread other than the test thread.
  EXPECT_NE(fired_future.get(), std::this_thread::get_id());  // the timer thread
  for (auto& w : waiters) EXPECT_TRUE(w.get());
  EXPECT_EQ(ctx.Err()->text(), "context deadline exceeded");
  EXPECT_EQ(ctx.Err()->code(), kDeadlineExceeded);
}

TEST(ContextTest, DeadlineIsEarliestOfChain) {
  auto now = Clock::now();
  auto [outer, c1] = WithDeadline(Background(), now + 1h);
  auto [later, c2] = WithDeadline(outer, now + 2h);
  auto [earlier, c3] = WithDeadline(outer, now + 30min);
  // The child asked for two hours, but the parent's one hour is earlier, so Deadline reports one
  // hour; for the other child its own 30 minutes wins.
  EXPECT_EQ(*later.Deadline(), now + 1h);
  EXPECT_EQ(*earlier.Deadline(), now + 30min);
  auto [plain, c4] = WithCancel(earlier);
  EXPECT_EQ(*plain.Deadline(), now + 30min);

  c1();  // a child bound by the parent's deadline still ends with the parent
  EXPECT_TRUE(later.Done());
  EXPECT_TRUE(earlier.Done());
}

TEST(ContextTest, WaitForTimesOutWhileRunning) {
  auto [ctx, cancel] = WithCancel(Background());
  EXPECT_FALSE(ctx.WaitFor(5ms));
  EXPECT_TRUE(ctx.Sleep(1ms).ok());
  std::thread t([c = cancel] { c(); });
  ctx.Wait();
  t.join();
  EXPECT_TRUE(ctx.Done());
}

TEST(ContextTest, CallbacksRunInRegistrationOrderOnCancellingThread) {
  auto [ctx, cancel] = WithCancel(Background());
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::vector<Registration> regs;
  for (int i = 0; i < 5; ++i) {
    regs.push_back(ctx.OnDone([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }));
  }
  // Resetting registration 2 removes its callback, and the throwing callback is swallowed, so the
  // expected order is 0, 1, 3, 4 and then 9.
  regs[2].Reset();
  regs.push_back(ctx.OnDone([] { throw std::runtime_error("ignored"); }));
  regs.push_back(ctx.OnDone([&] { order.push_back(9); }));
  std::thread canceller([c = cancel] { c(); });
  std::thread::id canceller_id = canceller.get_id();
  canceller.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4, 9}));
  // Every callback ran on the thread that called cancel, not on the test thread.
  for (auto id : threads) EXPECT_EQ(id, canceller_id);

  // Registering after the end runs the callback at once, here.
  std::thread::id ran_on;
  Registration late = ctx.OnDone([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// The promise of Registration: once Reset (or the destructor) returns, the
// callback is not running and never will. Cancel and Reset race on two
// threads many times; the callback checks that its owner has not moved on.
TEST(ContextTest, RegistrationResetRacingCancelNeverLeavesCallbackRunning) {
  // Reset and cancel race, so the loop repeats many times to make it likely that Reset lands while
  // the callback is running.
  for (int i = 0; i < 500; ++i) {
    auto [ctx, cancel] = WithCancel(Background());
    std::atomic<bool> reset_returned{false};
    std::atomic<bool> violated{false};
    auto reg = std::make_unique<Registration>(ctx.OnDone([&] {
      if (reset_returned.load()) violated = true;
      std::this_thread::yield();
      if (reset_returned.load()) violated = true;
    }));
    std::thread canceller([c = cancel] { c(); });
    // If the callback is running at this moment, Reset must wait for it to return before
    // reset_returned is set.
    reg->Reset();
    reset_returned = true;
    canceller.join();
    ASSERT_FALSE(violated.load()) << "iteration " << i;
  }
}

TEST(ContextTest, ResetFromInsideOwnCallbackDoesNotDeadlock) {
  auto [ctx, cancel] = WithCancel(Background());
  Registration reg;
  // The callback resets its own registration, which has to return at once; waiting on itself would
  // deadlock cancel.
  reg = ctx.OnDone([&] { reg.Reset(); });
  cancel();
  EXPECT_TRUE(ctx.Done());
}

TEST(ContextTest, FinishedChildrenLeaveNoTraceInParent) {
  auto [parent, cancel_parent] = WithCancel(Background());
  for (int i = 0; i < 2000; ++i) {
    // Each iteration's handles die at the end of the loop body, so only the current child can
    // still be linked: an odd iteration leaves 1, and a cancelled even one leaves 0.
    auto [child, cancel_child] = WithTimeout(parent, 1h);
    if (i % 2 == 0) cancel_child();  // ended, but the handles still live
    EXPECT_LE(internal::RegisteredCallbacks(parent), 1u);
  }
  // After the loop every child handle is destroyed, so the parent holds no links at all.
  EXPECT_EQ(internal::RegisteredCallbacks(parent), 0u);

  // A live child is still reached.
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_EQ(internal::RegisteredCallbacks(parent), 1u);
  cancel_parent();
  EXPECT_TRUE(child.Done());
}

TEST(ContextTest, ManyDeadlinesFireInOrder) {
  auto [root, cancel_root] = WithCancel(Background());
  std::mutex mu;
  std::condition_variable recorded;
  std::vector<int> order;
  std::vector<std::pair<Context, CancelFunc>> ctxs;
  std::vector<Registration> regs;
  for (int i = 4; i >= 0; --i) {
    // Counting down, i from 4 to 0 gives timeouts of 70, 55, 40, 25 and 10 ms, registered in
    // reverse, so the order 0 to 4 shows firing follows the deadline, not the order of creation.
    ctxs.push_back(WithTimeout(root, std::chrono::milliseconds(10 + 15 * i)));
    regs.push_back(ctxs.back().first.OnDone([&, i] {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
      recorded.notify_all();
    }));
  }
  // A context counts as done before its callbacks have run, so the order is
  // read only once every callback has recorded itself.
  std::unique_lock<std::mutex> lock(mu);
  ASSERT_TRUE(recorded.wait_for(lock, kGuard, [&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ContextTest, CancelScopeEndsItsContextOnEveryExit) {
  Context kept;
  {
    auto [ctx, cancel] = WithCancel(Background());
    CancelScope scope(cancel);
    kept = ctx;
    EXPECT_FALSE(kept.Done());
  }
  // Leaving the block ran the CancelScope destructor, which cancels the context that kept still
  // refers to.
  EXPECT_TRUE(kept.Done());
  ASSERT_TRUE(kept.Err().has_value());
  EXPECT_EQ(kept.Err()->text(), "context canceled");
}

}  // namespace
}  // namespace platform::cancel
