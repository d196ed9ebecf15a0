#include "orvel-cli/exact_json/exact_json.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"

namespace orvel::exact_json {
namespace {

TEST(ExactJsonTest, RoundTripsNumbersAsWrittenAndSortsKeys) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b": 12345678901234567890123, "a": [1.50, -7, 1E-7]})",
       R"({"a":[1.50,-7,1E-7],"b":12345678901234567890123})"},
      {R"({"x":"<&>","x":2})", R"({"x":2})"},
      {R"([true,null,{"z":{}}])", R"([true,null,{"z":{}}])"},
      {R"("a\"b")", R"("a\"b")"},
  };
  for (const Case& c : cases) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().text();
    EXPECT_EQ(Write(*v), c.out) << c.in;
  }
  auto html = Parse(R"({"t":"<a&b>"})");
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(Write(*html), R"({"t":"\u003ca\u0026b\u003e"})");
}

TEST(ExactJsonTest, ParseFirstIgnoresWhatFollowsButParseDoesNot) {
  auto first = ParseFirst(R"({"a":1} {"b":2} junk)");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(Write(*first), R"({"a":1})");
  EXPECT_FALSE(Parse(R"({"a":1} x)").ok());
  auto bad = ParseFirst(R"({"a":)");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unexpected end of JSON input");
}

// Writing and destroying a value recurse once per level, so text nested past
// the JSON reader's limit is refused, as that reader refuses it, instead of
// overflowing the stack.
TEST(ExactJsonTest, NestingPastTheReadersLimitIsRefused) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (auto parse : {&Parse, &ParseFirst}) {
    auto v = parse(deep);
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().text().find("exceeded max depth"), std::string::npos) << v.error().text();
  }
  const int limit = platform::json::kMaxDepth;
  auto at_limit = Parse(std::string(limit, '[') + std::string(limit, ']'));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
}

}  // namespace
}  // namespace orvel::exact_json
