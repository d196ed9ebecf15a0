#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace platform::json {
namespace {

TEST(NumberTextTest, GrammarAndIntegersAsWritten) {
  const struct {
    const char* text;
    bool number;
    bool integer;
  } cases[] = {
      {"0", true, true},
      {"-0", true, true},
      {"-7", true, true},
      {"123456789012345678901234567890", true, true},  // no integer type holds it; still written as one
      {"12.5", true, false},
      {"0.0", true, false},
      {"0e5", true, false},
      {"1E3", true, false},
      {"-0.5E-3", true, false},
      {"1e400", true, false},  // beyond a double: the grammar alone decides
      {"1e-400", true, false},
      {"", false, false},
      {"-", false, false},
      {"07", false, false},
      {"-07", false, false},
      {"+1", false, false},
      {".5", false, false},
      {"1.", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {" 7", false, false},
      {"7 ", false, false},
      {"7\n", false, false},
      {"1 2", false, false},
      {"1,2", false, false},
      {"0x1F", false, false},
      {"\"1\"", false, false},
      {"[1]", false, false},
      {"NaN", false, false},
      {"-Infinity", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumber(c.text), c.number) << '"' << c.text << '"';
    EXPECT_EQ(IsIntegerAsWritten(c.text), c.integer) << '"' << c.text << '"';
  }
  // A NUL is no part of a number, at its end or inside it.
  EXPECT_FALSE(IsNumber(std::string_view("1\0", 2)));
  EXPECT_FALSE(
      IsIntegerAsWritten(std::string_view("12\0"
                                          "3",
                                          4)));
}

}  // namespace
}  // namespace platform::json
