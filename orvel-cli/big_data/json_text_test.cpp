#include "orvel-cli/big_data/json_text.h"

#include <gtest/gtest.h>

namespace orvel::big_data {
namespace {

TEST(JsonTextTest, SortedJSONKeepsNumbersAndSortsMembers) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b":1,"a":{"d":1234567890123456789,"c":1234567}})", R"({"a":{"c":1234567,"d":1234567890123456789},"b":1})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"(["<a&b>", "\u00e9\/", 1e+21, -0.0])", R"(["\u003ca\u0026b\u003e","é/",1e+21,-0.0])"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    auto tree = RawTree::Parse(c.in);
    ASSERT_TRUE(tree.ok()) << c.in;
    EXPECT_EQ(SortedJSON(*tree, RawTree::kRoot), c.out) << c.in;
  }
}

TEST(JsonTextTest, IndentJSON) {
  EXPECT_EQ(IndentJSON(R"({"a":[],"b":{"c":[1,"x,:{"]},"d":{}})"),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": [\n      1,\n      \"x,:{\"\n    ]\n  },\n  \"d\": {}\n}");
}

TEST(JsonTextTest, IsJSONNumber) {
  for (const char* yes : {"0", "-7", "12.5", "1e9", "-0.5E-3"}) EXPECT_TRUE(IsJSONNumber(yes)) << yes;
  for (const char* no : {"", "07", " 7", "1.", ".5", "+1", "1e", "abc", "7 "}) EXPECT_FALSE(IsJSONNumber(no)) << no;
}

}  // namespace
}  // namespace orvel::big_data
