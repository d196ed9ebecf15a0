#include "orvel-cli/big_data/json_text.h"

#include <gtest/gtest.h>

namespace orvel::big_data {
namespace {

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
