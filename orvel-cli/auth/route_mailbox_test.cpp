#include "orvel-cli/auth/route_mailbox.h"

#include <gtest/gtest.h>

namespace orvel::auth {
namespace {

using Outcome = RouteMailbox::Outcome;

TEST(RouteMailboxTest, FirstOutcomeOfEachRouteIsKept) {
  platform::cancel::Context ctx;
  RouteMailbox box(ctx);
  box.Offer(Route::kLoopback, {.code = "first", .source = "localhost_callback"});
  box.Offer(Route::kLoopback, {.code = "second", .source = "localhost_callback"});
  CallbackResult got;
  ASSERT_EQ(box.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1), &got), Outcome::kResult);
  EXPECT_EQ(got.code, "first");
  EXPECT_EQ(box.WaitUntil(std::chrono::steady_clock::now(), &got), Outcome::kTimeout);  // the second was dropped
}

// Ctrl-C ends the sign-in's context; the device route then reports "context
// canceled" as its outcome. Whichever the waiter sees first, the end of the
// context decides.
TEST(RouteMailboxTest, TheEndOfTheContextWinsOverAWaitingOutcome) {
  auto [ctx, cancel] = platform::cancel::WithCancel(platform::cancel::Context());
  RouteMailbox box(ctx);
  cancel();
  box.Offer(Route::kDevice, {.err = "context canceled"});
  CallbackResult got;
  EXPECT_EQ(box.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1), &got), Outcome::kCanceled);
}

}  // namespace
}  // namespace orvel::auth
