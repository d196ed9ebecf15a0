/*
 * Checks Quote on a table: short escapes, control and zero-width characters in hex, an invalid
 * byte escaped, and printable non-ASCII text kept as it is.
 */
#include "platform/text/quote.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(QuoteTest, EscapesWhatDoesNotPrint) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"azure", "\"azure\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\t\""},
      {"\x1b[31m", "\"\\x1b[31m\""},
      {"商户 A", "\"商户 A\""},
      {"zero\u200bwidth", "\"zero\\u200bwidth\""},
      {"bad\xff", "\"bad\\xff\""},
      {"a\"b\\c\n\x01\x7f\xff\u00e9", "\"a\\\"b\\\\c\\n\\x01\\x7f\\xff\u00e9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform::text
