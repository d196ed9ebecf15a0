/*
 * Checks that RawTree keeps values as written (long integers, number text, escaped strings),
 * decodes escaped names for lookup, and picks the last of duplicate members. It also checks that
 * parse errors carry the expected offset or end-of-input message and that deep nesting is indexed.
 * The json_text helpers SortedJSON, IndentJSON and IsJSONNumber are checked against fixed inputs.
 */
#include "orvel-cli/big_data/raw_tree.h"

#include <gtest/gtest.h>

#include "orvel-cli/big_data/json_text.h"

namespace orvel::big_data {
namespace {

TEST(RawTreeTest, IndexesValuesAsWritten) {
  const std::string text = R"( {"id": 1234567890123456789, "x": [1.50, "a\"b", null, true],
      "n\u0061me": "caf\u00e9", "x": {}} )";
  auto tree = RawTree::Parse(text);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  ASSERT_EQ(tree->Kind(RawTree::kRoot), RawKind::kObject);
  EXPECT_EQ(tree->Count(RawTree::kRoot), 4u);
  EXPECT_EQ(tree->Raw(*tree->Member(RawTree::kRoot, "id")), "1234567890123456789");
  // A repeated name: the last one counts.
  EXPECT_EQ(tree->Raw(*tree->Member(RawTree::kRoot, "x")), "{}");
  // Escaped names and values are decoded for lookups and texts.
  EXPECT_EQ(tree->String(*tree->Member(RawTree::kRoot, "name")), "café");

  // The root's first child is the "id" member, so its Next is the first "x", which is the array.
  const uint32_t array = tree->FirstChild(RawTree::kRoot) + 0;
  const uint32_t list = tree->Next(array);
  ASSERT_EQ(tree->Kind(list), RawKind::kArray);
  std::vector<std::string> raws;
  for (uint32_t c = tree->FirstChild(list), k = 0; k < tree->Count(list); ++k, c = tree->Next(c)) {
    raws.emplace_back(tree->Raw(c));
  }
  EXPECT_EQ(raws, (std::vector<std::string>{"1.50", R"("a\"b")", "null", "true"}));
}

// Each error must start with the given prefix, and offsets are byte positions of the failing
// character; for example, {"a"1} fails at 4, where a colon was expected.
TEST(RawTreeTest, RefusesWhatIsNotJSON) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "unexpected end of JSON input"},       {R"({"a":[1,2)", "unexpected end of JSON input"},
      {"[01]", "invalid JSON at offset 2"},       {R"(["\x"])", "invalid JSON at offset 3"},
      {"[1] 2", "invalid JSON at offset 4"},      {"{\"a\"1}", "invalid JSON at offset 4"},
      {"[\"\x01\"]", "invalid JSON at offset 2"}, {"[tru]", "invalid JSON at offset 4"},
  };
  for (const auto& c : cases) {
    auto tree = RawTree::Parse(c.text);
    ASSERT_FALSE(tree.ok()) << c.text;
    EXPECT_EQ(tree.error().text().rfind(c.error, 0), 0u) << c.text << " -> " << tree.error().text();
  }
}

TEST(RawTreeTest, DeepNestingNeedsNoRecursion) {
  // Five thousand levels stay under the 10000 limit and must round-trip unchanged through
  // SortedJSON.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  auto tree = RawTree::Parse(deep);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  EXPECT_EQ(SortedJSON(*tree, RawTree::kRoot), deep);
}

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

// Expects two-space indentation, empty containers kept as [] and {}, and commas, colons and braces
// inside strings left alone.
TEST(JsonTextTest, IndentJSON) {
  EXPECT_EQ(IndentJSON(R"({"a":[],"b":{"c":[1,"x,:{"]},"d":{}})"),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": [\n      1,\n      \"x,:{\"\n    ]\n  },\n  \"d\": {}\n}");
}

// Leading zeros, signs other than '-', bare dots, a missing exponent and surrounding spaces are
// all refused.
TEST(JsonTextTest, IsJSONNumber) {
  for (const char* yes : {"0", "-7", "12.5", "1e9", "-0.5E-3"}) EXPECT_TRUE(IsJSONNumber(yes)) << yes;
  for (const char* no : {"", "07", " 7", "1.", ".5", "+1", "1e", "abc", "7 "}) EXPECT_FALSE(IsJSONNumber(no)) << no;
}

}  // namespace
}  // namespace orvel::big_data
