/*
 * Checks that Join puts the separator only between items: none for zero or one item, while empty
 * items are still separated.
 */
#include "platform/text/join.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(JoinTest, PutsTheSeparatorOnlyBetweenItems) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  EXPECT_EQ(Join({"a", "", "c"}, " | "), "a |  | c");
}

}  // namespace
}  // namespace platform::text
