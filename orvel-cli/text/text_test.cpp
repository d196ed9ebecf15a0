/*
 * Checks Unicode case-insensitive matching and the decimal-digit test, including full-width digits
 * and surrounding spaces.
 */
#include <gtest/gtest.h>

#include "orvel-cli/text/unicode.h"

namespace orvel::text {
namespace {

TEST(UnicodeTest, FoldingAndDigits) {
  EXPECT_TRUE(EqualFold("SHOP", "shop"));
  // After folding, final sigma matches the plain lowercase sigma.
  EXPECT_TRUE(EqualFold("ΣΑΣ", "σας"));
  EXPECT_FALSE(EqualFold("shop", "shops"));
  EXPECT_TRUE(IsDigitsOnly(" 123 "));
  EXPECT_TRUE(IsDigitsOnly("１２３"));
  EXPECT_FALSE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12a"));
}

}  // namespace
}  // namespace orvel::text
