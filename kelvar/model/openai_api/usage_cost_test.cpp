#include "kelvar/model/openai_api/usage_cost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvar::model::openai_api {
namespace {

TEST(UsageCostTest, FromRawJSONAndParsedUsage) {
  struct Case {
    const char* raw;
    std::optional<double> want;
  } cases[] = {
      {R"({"total_tokens":15,"cost":0.0021})", 0.0021},
      {R"({"cost_usd":"0.5"})", 0.5},
      {R"({"cost":1e-3,"cost_usd":9})", 0.001},  // "cost" wins
      {R"({"cost":null})", 0.0},
      {R"({"cost":"free"})", 0.0},
      {R"({"cost":{"usd":1}})", 0.0},
      {R"({"cost":"nan"})", 0.0},
      {R"({"total_tokens":15})", std::nullopt},
      {R"({"Cost":1})", std::nullopt},  // names match exactly
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractUsageCostFromRawJSON(c.raw), c.want) << c.raw;
    auto parsed = nlohmann::json::parse(c.raw, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) {
      EXPECT_EQ(ExtractUsageCost(&parsed), c.want) << c.raw;
    }
  }
  EXPECT_EQ(ExtractUsageCost(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kelvar::model::openai_api
