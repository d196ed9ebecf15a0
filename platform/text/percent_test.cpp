/*
 * Checks DecodePercent on one table: escapes of either case, one level only, a lone or incomplete
 * "%" kept, "+" read as a blank only when asked, and a decoded NUL.
 */
#include "platform/text/percent.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(DecodePercentTest, DecodesEscapesAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    bool plus_as_space;
    std::string want;
  } cases[] = {
      {"a%2Fb%2f", false, "a/b/"},
      {"%252F", false, "%2F"},
      {"100% sure %zz %4", false, "100% sure %zz %4"},
      {"%", false, "%"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
      {"%00x", false, std::string("\0x", 2)},
      {"plain", false, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePercent(c.in, c.plus_as_space), c.want) << c.in;
}

}  // namespace
}  // namespace platform::text
