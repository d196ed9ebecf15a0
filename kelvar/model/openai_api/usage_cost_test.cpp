/*
 * Table-driven check of ExtractUsageCost. Each case parses a usage text with the platform JSON
 * parser and compares the result. The cases cover key precedence, repeated keys, string, null,
 * object and non-finite values, names that differ only in case, non-object roots, and a null
 * pointer.
 */
#include "kelvar/model/openai_api/usage_cost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::model::openai_api {
namespace {

TEST(UsageCostTest, ReadsCostElseCostUsd) {
  struct Case {
    const char* usage;
    std::optional<double> want;
  } cases[] = {
      {R"({"total_tokens":15,"cost":0.0021})", 0.0021},
      {R"({"cost_usd":"0.5"})", 0.5},
      {R"({"cost":1e-3,"cost_usd":9})", 0.001},  // "cost" wins
      {R"({"cost":1,"cost":2})", 2.0},           // repeated: the last, as the tree keeps it
      {R"({"cost":null})", 0.0},
      {R"({"cost":"free"})", 0.0},
      {R"({"cost":{"usd":1}})", 0.0},
      {R"({"cost":"nan"})", 0.0},
      {R"({"total_tokens":15})", std::nullopt},
      {R"({"Cost":1})", std::nullopt},  // names match exactly
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    auto usage = platform::json::Parse(c.usage);
    ASSERT_TRUE(usage.ok()) << c.usage;
    // `&*usage` passes the parsed tree itself, so a root of null or an array reaches the
    // non-object branch.
    EXPECT_EQ(ExtractUsageCost(&*usage), c.want) << c.usage;
  }
  EXPECT_EQ(ExtractUsageCost(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kelvar::model::openai_api
