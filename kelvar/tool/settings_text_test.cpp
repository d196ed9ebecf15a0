/*
 * Table tests for JoinURL and StringFromAny, plus how CloneAnyMap handles empty input and copies.
 */
#include "kelvar/tool/settings_text.h"
#include "kelvar/tool/maps.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvar::tool {
namespace {

// The cases pin the edge rules: scheme matching is case-sensitive, spaces in the base are kept,
// and an empty base still yields "/p".
TEST(JoinURLTest, Table) {
  struct Case {
    std::string base, path, want;
  } cases[] = {
      {"https://api.x//", "//v1/jobs", "https://api.x/v1/jobs"},
      {"https://api.x/", "", "https://api.x"},
      {"https://api.x/", "   ", "https://api.x"},
      {"https://api.x", "HTTPS://other/y", "https://api.x/HTTPS://other/y"},
      {"https://api.x", "  https://other/y  ", "https://other/y"},
      {"https://api.x", "http://other", "http://other"},
      {" base ", "p", " base /p"},
      {"", "p", "/p"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinURL(c.base, c.path), c.want) << c.base << " + " << c.path;
}

// Expecting 2.0 to print as "2" checks that floats go through FormatDouble's shortest form.
TEST(StringFromAnyTest, Table) {
  struct Case {
    nlohmann::json value;
    std::string want;
  } cases[] = {
      {nullptr, ""},  {"  padded  ", "padded"},
      {5, "5"},       {-3, "-3"},
      {0.5, "0.5"},   {2.0, "2"},
      {true, "true"}, {nlohmann::json::parse(R"({"a":[1]})"), R"({"a":[1]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringFromAny(c.value), c.want) << c.value.dump();
}

TEST(MapsTest, CloneAnyMapGivesNullForEmpty) {
  EXPECT_TRUE(CloneAnyMap(nullptr).is_null());
  // An empty object must clone to null, just as null itself does, rather than to {}.
  EXPECT_TRUE(CloneAnyMap(nlohmann::json::object()).is_null());
  nlohmann::json in = {{"k", 1}};
  nlohmann::json copy = CloneAnyMap(in);
  // Changing the copy must leave in untouched, which shows that the clone is deep and not shared.
  copy["k"] = 2;
  EXPECT_EQ(in["k"], 1);
  EXPECT_TRUE(CloneStringMap({}).empty());
}

}  // namespace
}  // namespace kelvar::tool
