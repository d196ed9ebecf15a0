/*
 * Table tests that pin down Quote's escaping and the case-folding and digit checks of the text
 * helpers, comparing each case with its expected text.
 */
#include <gtest/gtest.h>

#include "orvel-cli/internal/textutil/quote.h"
#include "orvel-cli/internal/textutil/unicode.h"

namespace orvel::internal::textutil {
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
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(UnicodeTest, CaseAndDigits) {
  EXPECT_EQ(ToLower("Shop ÄLPHA"), "shop älpha");
  EXPECT_TRUE(EqualFold("SHOP", "shop"));
  // A final sigma must fold equal to the capital, so folding is more than byte-wise lowering.
  EXPECT_TRUE(EqualFold("ΣΑΣ", "σας"));
  EXPECT_FALSE(EqualFold("shop", "shops"));
  // Surrounding blanks and full-width digits pass; an empty string does not.
  EXPECT_TRUE(IsDigitsOnly(" 123 "));
  EXPECT_TRUE(IsDigitsOnly("１２３"));
  EXPECT_FALSE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12a"));
}

}  // namespace
}  // namespace orvel::internal::textutil
