/*
 * Checks that IndentJSON keeps empty containers inline and leaves structural characters inside
 * strings untouched.
 */
#include "orvel-cli/big_data/json_text.h"

#include <gtest/gtest.h>

namespace orvel::big_data {
namespace {

TEST(JsonTextTest, IndentJSON) {
  EXPECT_EQ(IndentJSON(R"({"a":[],"b":{"c":[1,"x,:{"]},"d":{}})"),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": [\n      1,\n      \"x,:{\"\n    ]\n  },\n  \"d\": {}\n}");
}

}  // namespace
}  // namespace orvel::big_data
