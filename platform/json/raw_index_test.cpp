/*
 * Checks RawIndex and the sorted writer against fixed texts. Parsed values must keep their literal
 * bytes, and member lookup must decode escaped names and take the last of repeated names. Refused
 * texts must carry the same error text as json::Parse, every reader must stop at the same nesting
 * depth, and AppendSorted and AppendSortedObject must sort, drop repeats and re-escape as the
 * header describes. A small helper walks a container's children with FirstChild and Next.
 */
#include "platform/json/raw_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace platform::json {
namespace {

// Collects each child's raw bytes in order; Next steps over a whole subtree, so a nested "[[]]"
// comes back as one entry rather than as its inner arrays.
std::vector<std::string> ChildRaws(const RawIndex& index, uint32_t node) {
  std::vector<std::string> raws;
  uint32_t child = index.FirstChild(node);
  for (uint32_t k = 0; k < index.Count(node); ++k, child = index.Next(child)) raws.emplace_back(index.Raw(child));
  return raws;
}

TEST(RawIndexTest, KeepsEveryValueAsWritten) {
  // The root has five members because "x" is written twice: first as an array, then as an object.
  // Lookups of "x" must find the object, while the array stays reachable as the root's second
  // child.
  const std::string text = R"( {"id": 1234567890123456789, "x": [1.50, -0, 1e400, "a\"b", null, true, [[]], {}],
      "n\u0061me": "caf\u00e9 \ud800", "q\"\\": 2, "x": {"deep": [1]}} )";
  auto index = RawIndex::Parse(text);
  ASSERT_TRUE(index.ok()) << index.error().text();
  ASSERT_EQ(index->Kind(RawIndex::kRoot), RawKind::kObject);
  EXPECT_EQ(index->Count(RawIndex::kRoot), 5u);
  // The 19-digit id would lose digits as a double; Raw gives it back exactly as written.
  EXPECT_EQ(index->Raw(*index->Member(RawIndex::kRoot, "id")), "1234567890123456789");
  // A repeated name: the last one counts.
  EXPECT_EQ(index->Raw(*index->Member(RawIndex::kRoot, "x")), R"({"deep": [1]})");
  // Escaped names are decoded for lookups, lone surrogates read as U+FFFD.
  EXPECT_EQ(index->String(*index->Member(RawIndex::kRoot, "name")), "café \xEF\xBF\xBD");
  // This name holds an escaped quote, so KeyBody's backward walk must pass over that quote, which
  // has one backslash before it, to reach the name's opening quote.
  EXPECT_EQ(index->Raw(*index->Member(RawIndex::kRoot, "q\"\\")), "2");
  // The root is not an object member, so it has no name.
  EXPECT_EQ(index->Key(RawIndex::kRoot), "");

  // The first child is the scalar "id", so Next moves one node on, to the array of the first "x".
  const uint32_t list = index->Next(index->FirstChild(RawIndex::kRoot));
  ASSERT_EQ(index->Kind(list), RawKind::kArray);
  EXPECT_EQ(index->Key(list), "x");
  EXPECT_EQ(ChildRaws(*index, list),
            (std::vector<std::string>{"1.50", "-0", "1e400", R"("a\"b")", "null", "true", "[[]]", "{}"}));
  // Array elements lack the member mark, so Key gives an empty name.
  EXPECT_EQ(index->Key(index->FirstChild(list)), "");  // an element, not a member
}

TEST(RawIndexTest, RefusesWhatIsNotOneValueWithTheParsersTexts) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"a":[1,2)", "unexpected end of JSON input"},
      {"[01]", "invalid JSON at offset 2: invalid character after array element"},
      {R"(["\x"])", "invalid JSON at offset 3: invalid character in string escape code"},
      {R"(["\ud80"])", "invalid JSON at offset 7: invalid character in \\u hexadecimal character escape"},
      {"[1] 2", "invalid JSON at offset 4: invalid character after top-level value"},
      // A NUL byte ends nothing: the value before it does not stand alone.
      {std::string("{\"a\":1}\0{\"a\":2} junk", 20),
       "invalid JSON at offset 7: invalid character after top-level value"},
      {std::string("[1\0]", 4), "invalid JSON at offset 2: invalid character after array element"},
  };
  // Each refused text must give the same error text from RawIndex::Parse and from json::Parse.
  for (const auto& c : cases) {
    auto index = RawIndex::Parse(c.text);
    ASSERT_FALSE(index.ok()) << c.text;
    EXPECT_EQ(index.error().text(), c.error) << c.text;
    // The DOM parser words every fault the same way.
    EXPECT_EQ(json::Parse(c.text).error().text(), c.error) << c.text;
  }
  // The first value alone is read when the rest is someone else's.
  const std::string two("{\"a\":1}\0{\"a\":2} junk", 20);
  // ParseFirst stops after the first value, so the NUL and the second object are never read, and
  // the root's raw bytes are just the first object.
  auto first = RawIndex::ParseFirst(two);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->Raw(RawIndex::kRoot), R"({"a":1})");
}

// Every reader refuses the same depth: kMaxDepth levels pass, one more does
// not, also where the top-level object is taken apart by hand.
TEST(RawIndexTest, EveryReaderHasTheSameNestingLimit) {
  // The object's one member holds depth - 1 nested arrays, so the text nests depth levels. For
  // kMaxDepth + 1, the innermost '[' sits at offset 5 + kMaxDepth - 1, after the five bytes of
  // {"a":.
  const auto member_nested = [](int depth) {
    return R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  for (int depth : {kMaxDepth, kMaxDepth + 1}) {
    const std::string text = member_nested(depth);
    const bool want = depth <= kMaxDepth;
    EXPECT_EQ(Parse(text).ok(), want) << depth;
    EXPECT_EQ(Compact(text).ok(), want) << depth;
    EXPECT_EQ(RawIndex::Parse(text).ok(), want) << depth;
    EXPECT_EQ(SplitObject(text).ok(), want) << depth;
    // The text has no member named "params"; the depth alone decides whether Make succeeds here.
    EXPECT_EQ(RawObjectReader::Make(text, "params").ok(), want) << depth;
  }
  auto deep = SplitObject(member_nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(),
            "invalid JSON at offset " + std::to_string(5 + kMaxDepth - 1) + ": exceeded max depth");
}

TEST(AppendSortedTest, SortsMembersAndKeepsDigits) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b":1,"a":{"d":1234567890123456789,"c":1234567}})", R"({"a":{"c":1234567,"d":1234567890123456789},"b":1})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"(["<a&b>", "\u00e9\/", 1e+21, -0.0, 1e400, -0])", R"(["\u003ca\u0026b\u003e","é/",1e+21,-0.0,1e400,-0])"},
      {R"({"\u0062":[],"a":{}})", R"({"a":{},"b":[]})"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    auto index = RawIndex::Parse(c.in);
    ASSERT_TRUE(index.ok()) << c.in;
    std::string out;
    AppendSorted(&out, *index, RawIndex::kRoot);
    EXPECT_EQ(out, c.out) << c.in;
  }
  auto index = RawIndex::Parse(R"({"z":1,"page":[9],"a":2})");
  ASSERT_TRUE(index.ok());
  std::string out;
  // The extra "page" is pushed after the object's own "page", so the stable sort keeps it last of
  // the two, and only it is written; "m" falls between "a" and "page".
  AppendSortedObject(&out, *index, RawIndex::kRoot, {{"page", R"({"n":1})"}, {"m", "3"}});
  EXPECT_EQ(out, R"({"a":2,"m":3,"page":{"n":1},"z":1})");
}

}  // namespace
}  // namespace platform::json
