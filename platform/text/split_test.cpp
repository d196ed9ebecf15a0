/*
 * Checks that SplitNonEmpty drops the empty pieces left by leading, trailing and doubled
 * separators, and returns none for empty or all-separator text.
 */
#include "platform/text/split.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(SplitNonEmptyTest, LeavesOutEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitNonEmpty("", '/'), V{});
  EXPECT_EQ(SplitNonEmpty("///", '/'), V{});
  EXPECT_EQ(SplitNonEmpty("/a//b/", '/'), (V{"a", "b"}));
  EXPECT_EQ(SplitNonEmpty("a:b", ':'), (V{"a", "b"}));
}

}  // namespace
}  // namespace platform::text
