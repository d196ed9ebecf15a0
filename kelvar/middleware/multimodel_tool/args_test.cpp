// Reading the media tool's arguments as models write them.

#include "kelvar/middleware/multimodel_tool/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvar::middleware::multimodel_tool {
namespace {

using nlohmann::json;

// Each row gives the argument text and the expected model, params and resource_number. The rows
// cover blank and null input, which of wrapper and outer members wins, each type coercion, the
// base prefixes, clamping of huge floats and keys that differ only in case.
TEST(MediaArgsTest, ReadsEachMemberLeniently) {
  struct Case {
    std::string args;
    std::string model;
    json params;
    int64_t resource_number;
  };
  const std::vector<Case> cases = {
      {"  ", "", nullptr, 0},
      {"null", "", nullptr, 0},
      {R"({"model":"m","params":{"a":1},"resource_number":3})", "m", {{"a", 1}}, 3},
      {R"({"args":{"model":"in","params":{}},"model":"out"})", "in", json::object(), 0},
      {R"({"args":{},"model":"out","params":"{\"p\":\"x\"}"})", "out", {{"p", "x"}}, 0},
      {R"({"model":12,"params":"[1]"})", "12", nullptr, 0},
      {R"({"model":1.5,"params":5})", "1.5", nullptr, 0},
      {R"({"model":true,"params":[1]})", "true", nullptr, 0},
      {R"({"model":{},"params":"not json"})", "", nullptr, 0},
      {R"({"resource_number":2.9})", "", nullptr, 2},
      {R"({"resource_number":-3.7})", "", nullptr, -3},
      {R"({"resource_number":"0x10"})", "", nullptr, 16},
      {R"({"resource_number":"010"})", "", nullptr, 8},
      {R"({"resource_number":"0b11"})", "", nullptr, 3},
      {R"({"resource_number":"0o7"})", "", nullptr, 7},
      {R"({"resource_number":"3.00"})", "", nullptr, 3},
      {R"({"resource_number":"3.5"})", "", nullptr, 0},
      {R"({"resource_number":"four"})", "", nullptr, 0},
      {R"({"resource_number":true})", "", nullptr, 1},
      {R"({"resource_number":false})", "", nullptr, 0},
      {R"({"resource_number":1e300})", "", nullptr, INT64_MAX},
      {R"({"Model":"m","PARAMS":{},"Resource_Number":2})", "m", json::object(), 2},
  };
  // ASSERT stops a row whose parse failed before the members of an empty result are read.
  for (const Case& c : cases) {
    auto args = ParseArgs(c.args);
    ASSERT_TRUE(args.ok()) << c.args << ": " << args.error().text();
    EXPECT_EQ(args->model, c.model) << c.args;
    EXPECT_EQ(args->params, c.params) << c.args;
    EXPECT_EQ(args->resource_number, c.resource_number) << c.args;
  }
}

// These rows pin the object itself that the tool checks: the wrapper replaces the document when it
// is a non-empty object, and an empty or non-object wrapper is dropped while its siblings are
// kept.
TEST(MediaArgsTest, TheArgumentsObjectIsWhatTheToolChecks) {
  struct Case {
    std::string args;
    json object;
  } cases[] = {
      {" ", nullptr},
      {"null", nullptr},
      {R"({"model":"m","count":2})", {{"model", "m"}, {"count", 2}}},
      {R"({"args":{"model":"in"},"model":"out"})", {{"model", "in"}}},
      {R"({"args":{},"model":"out"})", {{"model", "out"}}},
      {R"({"args":"x","model":"out"})", {{"model", "out"}}},
  };
  for (const Case& c : cases) {
    auto object = ArgumentsObject(c.args);
    ASSERT_TRUE(object.ok()) << c.args;
    EXPECT_EQ(*object, c.object) << c.args;
  }
}

// Only a top-level non-object and malformed JSON are errors, and their texts come straight from
// the JSON reader.
TEST(MediaArgsTest, OnlyAnObjectIsArguments) {
  EXPECT_EQ(ParseArgs("[1]").error().text(), "json: cannot unmarshal array into object");
  EXPECT_EQ(ParseArgs("{").error().text(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace kelvar::middleware::multimodel_tool
