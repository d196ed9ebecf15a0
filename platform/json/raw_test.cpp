/*
 * Tests Compact, SplitObject and IsNullOrEmpty from json.h against tables of inputs with exact
 * expected outputs or error texts. Compact must drop only the white space between tokens and leave
 * every literal byte alone, unless escape_html asks for strings to be rewritten. SplitObject must
 * return each member's name decoded and its value's raw bytes, in document order with repeats
 * kept. The error tables pin both the wording and the byte offset of each fault.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace platform::json {
namespace {

struct CompactCase {
  std::string raw;
  std::string want;
};

TEST(CompactTest, KeepsTheTokensDropsTheWhiteSpace) {
  // Numbers keep their exact spelling, with trailing zeros, exponent case and sign, and all 30
  // digits. Strings keep their escapes, and even the invalid byte 0xFF, when escape_html is off.
  const CompactCase cases[] = {
      {"1", "1"},
      {" 1.0 ", "1.0"},
      {"-0", "-0"},
      {"1E+2", "1E+2"},
      {"-12.50e-003", "-12.50e-003"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"\t\"req 1\"\n", "\"req 1\""},
      {R"("\u00e9\"\\\/ \ud800")", R"("\u00e9\"\\\/ \ud800")"},
      {"\"\xff<&>\"", "\"\xff<&>\""},
      {"true", "true"},
      {" null ", "null"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"{ \"a\" : [ 1 , 2 ], \"b\":{\"c\" :null} }", R"({"a":[1,2],"b":{"c":null}})"},
      {"[ [ [ ] ] , { } ]", "[[[]],{}]"},
      {"[\r\n\"x y\" ,\tfalse]", R"(["x y",false])"},
  };
  for (const auto& c : cases) {
    auto got = Compact(c.raw);
    ASSERT_TRUE(got.ok()) << c.raw << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.raw;
  }
}

TEST(CompactTest, EscapeHtmlWritesStringsAsTheWriterDoes) {
  // The string holds U+2028 and U+2029 as UTF-8 bytes and ends with E2 80, the first two bytes of
  // a three-byte sequence that is cut short.
  const std::string raw = "{ \"<k>\" : \"a&b \u2028 \u2029 \xe2\x80\" }";
  auto plain = Compact(raw);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "{\"<k>\":\"a&b \u2028 \u2029 \xe2\x80\"}");
  auto escaped = Compact(raw, /*escape_html=*/true);
  ASSERT_TRUE(escaped.ok());
  // A cut sequence is invalid UTF-8: one replacement per byte, as written.
  EXPECT_EQ(*escaped, "{\"\\u003ck\\u003e\":\"a\\u0026b \\u2028 \\u2029 \\ufffd\\ufffd\"}");
}

struct InvalidCase {
  std::string raw;
  std::string want;
};

TEST(CompactTest, RejectsWhatIsNotExactlyOneValue) {
  const std::string eof = "unexpected end of JSON input";
  // Any truncated input gives the end-of-input text, with no offset. Other faults name the offset
  // of the first byte that cannot continue. For example, {"a" 1} fails at offset 5, the '1' where
  // a colon must come. In "01", the leading 0 is a whole number, so the second digit fails at
  // offset 1 as text after the value.
  const InvalidCase cases[] = {
      {"", eof},
      {"[", eof},
      {"{\"a\":", eof},
      {"\"abc", eof},
      {"\"\\u12", eof},
      {"1e", eof},
      {"1e+", eof},
      {"-", eof},
      {"fals", eof},
      {"{\"a\" 1}", "invalid JSON at offset 5: invalid character after object key"},
      {"{1:2}", "invalid JSON at offset 1: invalid character looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid JSON at offset 7: invalid character looking for beginning of object key string"},
      {"[1,]", "invalid JSON at offset 3: invalid character looking for beginning of value"},
      {"[1 2]", "invalid JSON at offset 3: invalid character after array element"},
      {"{\"a\":1]", "invalid JSON at offset 6: invalid character after object key:value pair"},
      {"01", "invalid JSON at offset 1: invalid character after top-level value"},
      {"1 2", "invalid JSON at offset 2: invalid character after top-level value"},
      {"{}}", "invalid JSON at offset 2: invalid character after top-level value"},
      {".5", "invalid JSON at offset 0: invalid character looking for beginning of value"},
      {"+1", "invalid JSON at offset 0: invalid character looking for beginning of value"},
      {"-a", "invalid JSON at offset 1: invalid character in numeric literal"},
      {"1.e5", "invalid JSON at offset 2: invalid character after decimal point in numeric literal"},
      {"1ex", "invalid JSON at offset 2: invalid character in exponent of numeric literal"},
      {"True", "invalid JSON at offset 0: invalid character looking for beginning of value"},
      {"nulll", "invalid JSON at offset 4: invalid character after top-level value"},
      {"'a'", "invalid JSON at offset 0: invalid character looking for beginning of value"},
      {"\"a\tb\"", "invalid JSON at offset 2: invalid character in string literal"},
      {"\"\\q\"", "invalid JSON at offset 2: invalid character in string escape code"},
      {"\"\\u12g4\"", "invalid JSON at offset 5: invalid character in \\u hexadecimal character escape"},
      {"NaN", "invalid JSON at offset 0: invalid character looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto got = Compact(c.raw);
    ASSERT_FALSE(got.ok()) << c.raw;
    EXPECT_EQ(got.error().text(), c.want) << c.raw;
  }
}

TEST(SplitObjectTest, KeepsEachValueAsWritten) {
  // The line mixes white space, an escaped name that decodes to a second "method", a name that
  // differs from "id" only by case, and a name holding the invalid byte 0xFF.
  const std::string line =
      " {\"id\" : 1.0 , \"method\":\"run\\u0054urn\", \"params\": { \"a\" : [1, 2] }, "
      "\"ID\":\"x\", \"m\\u0065thod\":null, \"k\xff\":12345678901234567890123} ";
  auto members = SplitObject(line);
  ASSERT_TRUE(members.ok()) << members.error().text();
  ASSERT_EQ(members->size(), 6u);
  // Names come back decoded, with the invalid byte as U+FFFD. Values keep their escapes and inner
  // white space. Both "method" members are listed, in order, so a caller sees the repeat.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"id", "1.0"},      {"method", "\"run\\u0054urn\""},        {"params", "{ \"a\" : [1, 2] }"}, {"ID", "\"x\""},
      {"method", "null"}, {"k\uFFFD", "12345678901234567890123"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*members)[i].name, want[i].first);
    EXPECT_EQ((*members)[i].raw, want[i].second);
  }
  // The id goes back out as written, minus white space.
  auto id = Compact(FindMember(*members, "id")->raw);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "1.0");
}

// null and an empty object both split into no members.
TEST(SplitObjectTest, EmptyNullAndOtherTypes) {
  auto empty = SplitObject(" { } ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto null = SplitObject("null");
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null->empty());

  // Any other kind fails with a message naming the kind found. Faults in the text itself come
  // first: "[1" reports end of input, not an array.
  const InvalidCase cases[] = {
      {"[1]", "json: cannot unmarshal array into object"},
      {"\"s\"", "json: cannot unmarshal string into object"},
      {" 5 ", "json: cannot unmarshal number into object"},
      {"true", "json: cannot unmarshal bool into object"},
      {"[1", "unexpected end of JSON input"},
      {"", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"{\"a\":1} x", "invalid JSON at offset 8: invalid character after top-level value"},
      {"{\"a\":1}{}", "invalid JSON at offset 7: invalid character after top-level value"},
      {"{\"a\":01}", "invalid JSON at offset 6: invalid character after object key:value pair"},
      {"{\"a\" 1}", "invalid JSON at offset 5: invalid character after object key"},
      {"{,}", "invalid JSON at offset 1: invalid character looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid JSON at offset 7: invalid character looking for beginning of object key string"},
      {"{\"a\":[1,}", "invalid JSON at offset 8: invalid character looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto got = SplitObject(c.raw);
    ASSERT_FALSE(got.ok()) << c.raw;
    EXPECT_EQ(got.error().text(), c.want) << c.raw;
  }
}

TEST(IsNullOrEmptyTest, Table) {
  // Only white space, or a single null with white space around it, counts as null or empty; a
  // quoted "null", "nullnull" or "Null" does not.
  for (const char* yes : {"", "  ", "null", " null\n", "\tnull\r\n"}) EXPECT_TRUE(IsNullOrEmpty(yes)) << yes;
  for (const char* no : {"nul", "0", "\"null\"", "{}", "nullnull", "Null", "[null]"}) {
    EXPECT_FALSE(IsNullOrEmpty(no)) << no;
  }
}

// A million opening brackets must fail at offset kMaxDepth, the first bracket past the limit
// because offsets count from zero. Exactly kMaxDepth levels must pass through unchanged.
TEST(RawScannerTest, DeepNestingFailsCleanly) {
  auto deep = Compact(std::string(1000000, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(), "invalid JSON at offset " + std::to_string(kMaxDepth) + ": exceeded max depth");
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  auto compact = Compact(ok);
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(*compact, ok);
}

}  // namespace
}  // namespace platform::json
