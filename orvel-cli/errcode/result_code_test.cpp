/*
 * Checks that only numbers written as integers pass, and that the tree check and the raw-text
 * check give the same answer in every case.
 */
#include "orvel-cli/errcode/result_code.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvel::errcode {
namespace {

// The tree and the raw text give the same verdict for every way of writing
// a code.
TEST(ResultCodeTest, OnlyIntegersAsWrittenAreCodes) {
  const char* kRefusal = "json: cannot unmarshal number into field code of type int64";
  struct Case {
    const char* raw;
    bool ok;
  };
  // A string and null pass and are left to the reader's own type checks. " 200 " passes because
  // the raw text is trimmed first. 1e-400 is refused although its value reads as zero.
  const Case cases[] = {
      {"0", true},    {"-1", true},   {"20000", true},   {" 200 ", true}, {"\"0\"", true}, {"null", true},
      {"0.0", false}, {"0e5", false}, {"1e-400", false}, {"-0.0", false}, {"2E3", false},  {"200.5", false},
  };
  for (const Case& c : cases) {
    const nlohmann::json tree = nlohmann::json::parse(c.raw);
    const platform::Status from_tree = CheckIntegerCode(&tree, "code");
    const platform::Status from_raw = CheckIntegerCode(c.raw, "code");
    EXPECT_EQ(from_tree.ok(), c.ok) << c.raw;
    EXPECT_EQ(from_raw.ok(), c.ok) << c.raw;
    if (!c.ok) {
      // Only the raw form's refusal text is compared here.
      EXPECT_EQ(from_raw.error().text(), kRefusal) << c.raw;
    }
  }
  // An absent member, given as nullptr, passes.
  EXPECT_TRUE(CheckIntegerCode(nullptr, "code").ok());
}

}  // namespace
}  // namespace orvel::errcode
