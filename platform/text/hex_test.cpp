/*
 * Checks HexValue at both ends of each digit range and on the byte just outside each end.
 */
#include "platform/text/hex.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(HexValueTest, DigitsAndTheBytesAroundThem) {
  struct Case {
    char in;
    int want;
  };
  // '/', ':', '`', 'g', '@' and 'G' flank the ranges; '\xFF' is negative where char is signed.
  const Case cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},
      {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\0', -1}, {'\xFF', -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexValue(c.in), c.want) << static_cast<int>(c.in);
}

}  // namespace
}  // namespace platform::text
