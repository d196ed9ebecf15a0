/*
 * Checks that wrapped errors print "context: cause" down the chain, that Is() sees codes in any
 * layer, and that Result and Status hold a value or an Error.
 */
#include "platform/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/result.h"

namespace platform {
namespace {

TEST(ErrorTest, WrapsAsContextColonCause) {
  Error root = Error::FromErrno(ENOENT, "open /tmp/x");
  EXPECT_EQ(root.text(), "open /tmp/x: no such file or directory");
  Error wrapped = Wrap("load session", Wrap("read", root));
  EXPECT_EQ(wrapped.text(), "load session: read: open /tmp/x: no such file or directory");
  EXPECT_TRUE(wrapped.Is(kNotFound));
  EXPECT_FALSE(wrapped.Is(kPermission));
  // FromErrno put the errno text into the root's own message, so Root().message() holds it whole.
  EXPECT_EQ(wrapped.Root().message(), "open /tmp/x: no such file or directory");
}

TEST(ErrorTest, EmptyContextKeepsCauseText) {
  // An empty context adds no text, yet Is() still finds the cause's code.
  Error e = Wrap("", Error("boom", kTimeout));
  EXPECT_EQ(e.text(), "boom");
  EXPECT_TRUE(e.Is(kTimeout));
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = Error("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "nope");
  EXPECT_EQ(bad.value_or(3), 3);
  Status ok;
  EXPECT_TRUE(ok.ok());
  Status failed = Error("x");
  EXPECT_FALSE(failed.ok());
}

Status Chain(bool fail) {
  // With fail true the macro returns the inner Status before OkStatus() is reached.
  PLATFORM_RETURN_IF_ERROR(fail ? Status(Error("inner")) : Status());
  return OkStatus();
}

TEST(ResultTest, ReturnIfErrorPropagates) {
  EXPECT_TRUE(Chain(false).ok());
  EXPECT_EQ(Chain(true).error().text(), "inner");
}

}  // namespace
}  // namespace platform
