#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace platform::json {
namespace {

// Pairs a double with the exact text FormatDouble must give for it.
struct NumberCase {
  double value;
  const char* want;
};

// The cases show plain decimal notation from 1e-6 up to 1e20 and exponent form outside that range.
// The exponent has no leading zeros and carries a "+" when positive, and -0 keeps its sign.
TEST(FormatDoubleTest, ShortestRoundTripForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {12.0, "12"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {-3.25, "-3.25"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1e-9, "1e-9"},
      {1.5e-10, "1.5e-10"},
      {1e-6, "0.000001"},
      {1.234e-6, "0.000001234"},
      {123456789012345678.0, "123456789012345680"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  // Each value is checked alone and inside an array, so Write must format numbers the same way
  // FormatDouble does.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDouble(c.value), c.want) << "value " << c.want;
    // Written inside a value, the same text appears.
    EXPECT_EQ(Write(nlohmann::json::array({c.value})), std::string("[") + c.want + "]");
  }
}

// The extremes show that integers are not routed through double, which would round them. uint64
// max lies above the int64 range and must still print whole.
TEST(WriteTest, IntegersExactly) {
  // ordered_json keeps insertion order, so the keys appear as min, max, umax, zero rather than
  // sorted.
  nlohmann::ordered_json v;
  v["min"] = std::numeric_limits<int64_t>::min();
  v["max"] = std::numeric_limits<int64_t>::max();
  v["umax"] = std::numeric_limits<uint64_t>::max();
  v["zero"] = 0;
  EXPECT_EQ(Write(v), R"({"min":-9223372036854775808,"max":9223372036854775807,"umax":18446744073709551615,"zero":0})");
}

struct EscapeCase {
  const char* name;
  std::string in;
  std::string want;       // with escape_html (the default)
  std::string want_bare;  // with escape_html off; empty means the same as `want`
};

TEST(AppendQuotedTest, EscapingTable) {
  const EscapeCase cases[] = {
      {"plain", "hello world", R"("hello world")", ""},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", ""},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")", ""},
      {"other controls lower-case hex", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", ""},
      {"DEL and slash as they are", "\x7f/", "\"\x7f/\"", ""},
      {"html characters", "<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")",
       R"("<a href=\"x\">&amp;</a>")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")", ""},
      {"valid multi-byte kept", "\u00e9\u4e2d\U0001F600\uFFFD", "\"\u00e9\u4e2d\U0001F600\uFFFD\"", ""},
      {"lone continuation byte", "a\x80z", R"("a\ufffdz")", ""},
      {"invalid lead byte", "\xff\xfe", R"("\ufffd\ufffd")", ""},
      {"truncated 3-byte sequence", "a\xe2\x82", R"("a\ufffd\ufffd")", ""},
      {"truncated sequence before ASCII", "\xe2\x82z", R"("\ufffd\ufffdz")", ""},
      {"truncated 4-byte sequence at end", "\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")", ""},
      {"overlong 2-byte", "\xc0\xaf", R"("\ufffd\ufffd")", ""},
      {"overlong 3-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")", ""},
      {"surrogate D800", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", ""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", ""},
      {"separator next to invalid byte", "\xe2\x80\xa8\xe2\x80", R"("\u2028\ufffd\ufffd")", ""},
  };
  // Every case runs in both modes, and QuotedAsIs is checked against the writer's real output in
  // each.
  for (const auto& c : cases) {
    std::string html;
    AppendQuoted(&html, c.in);
    EXPECT_EQ(html, c.want) << c.name;
    std::string bare;
    AppendQuoted(&bare, c.in, /*escape_html=*/false);
    EXPECT_EQ(bare, c.want_bare.empty() ? c.want : c.want_bare) << c.name;
    // The as-is test says yes exactly when the writer changes nothing.
    EXPECT_EQ(QuotedAsIs(c.in), html == "\"" + c.in + "\"") << c.name;
    EXPECT_EQ(QuotedAsIs(c.in, /*escape_html=*/false), bare == "\"" + c.in + "\"") << c.name;
  }
  // An empty string needs no change, since the writer just adds the two quotes.
  EXPECT_TRUE(QuotedAsIs(""));
}

// The special text sits after 0 to 17 plain bytes in a string of 20 plain bytes. This way it lands
// at every offset within and across a multi-byte skip.
TEST(AppendQuotedTest, FindsSpecialBytesAtEveryPositionOfLongText) {
  // Long plain runs are skipped several bytes at a time; a special byte must
  // be found wherever it falls in such a run.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""},       {"\\", "\\\\"},
      {"\x01", "\\u0001"},  {"\x1f", "\\u001f"},
      {"<", "\\u003c"},     {">", "\\u003e"},
      {"&", "\\u0026"},     {"\x7f ~", "\x7f ~"},
      {"\u00e9", "\u00e9"}, {"\U0001F600", "\U0001F600"},
      {"\xff", "\\ufffd"},  {"\u2029", "\\u2029"},
  };
  for (const auto& [raw, escaped] : specials) {
    for (size_t pos = 0; pos <= 17; ++pos) {
      // For example, pos 5 gives "aaaaa" + raw + fifteen "b"s, so only the special's offset
      // changes between iterations.
      const std::string before(pos, 'a'), after(20 - pos, 'b');
      std::string got;
      AppendQuoted(&got, before + raw + after);
      EXPECT_EQ(got, "\"" + before + escaped + after + "\"") << "at " << pos;
      // QuotedAsIs must be true only for the specials whose escaped form equals the raw text: DEL
      // with " ~", the valid é and the emoji.
      EXPECT_EQ(QuotedAsIs(before + raw + after), raw == escaped) << "at " << pos;
    }
  }
  // With escape_html off, "<", ">" and "&" pass even inside a long run, so the fast skip must
  // follow the flag.
  std::string bare;
  AppendQuoted(&bare, "0123456789<>&0123456789", /*escape_html=*/false);
  EXPECT_EQ(bare, "\"0123456789<>&0123456789\"");
}

TEST(WriteTest, KeysAreEscapedLikeValues) {
  nlohmann::ordered_json v;
  v["<k>\xff"] = "v";
  EXPECT_EQ(Write(v), R"({"\u003ck\u003e\ufffd":"v"})");
  EXPECT_EQ(Write(v, {.indent = false, .escape_html = false}), R"({"<k>\ufffd":"v"})");
}

// Keys compare as raw bytes, so "10" precedes "9", uppercase precedes "_" and lowercase, and
// "a\x7f" follows "ab". Multi-byte keys (lead bytes 0xC3 and 0xF0) come after all ASCII keys.
TEST(WriteTest, MapKeysInAscendingByteOrder) {
  nlohmann::json map = nlohmann::json::object();
  for (const char* key : {"b", "\u00e9", "a", "B", "_", "10", "9", "z", "A", "\u00c9", "\U0001F600", "ab", "a\x7f"}) {
    map[key] = 1;
  }
  EXPECT_EQ(Write(map),
            "{\"10\":1,\"9\":1,\"A\":1,\"B\":1,\"_\":1,\"a\":1,\"ab\":1,\"a\x7f\":1,\"b\":1,\"z\":1,"
            "\"\u00c9\":1,\"\u00e9\":1,\"\U0001F600\":1}");
}

// Nested ordered objects also keep insertion order, so "zeta" stays before "alpha" here.
TEST(WriteTest, RecordsKeepDeclaredOrderAndNestedMapsAreSorted) {
  nlohmann::ordered_json rec;
  rec["type"] = "tool_result";
  rec["data"] = nlohmann::ordered_json::object();
  rec["data"]["tool_call_id"] = "c1";
  rec["data"]["error"] = "";
  rec["metadata"] = nlohmann::ordered_json::object();
  rec["metadata"]["zeta"] = 1;
  rec["metadata"]["alpha"] = 2;
  EXPECT_EQ(Write(rec),
            R"({"type":"tool_result","data":{"tool_call_id":"c1","error":""},"metadata":{"zeta":1,"alpha":2}})");

  // A map inside a record (as a Message's metadata) is still a map.
  nlohmann::json metadata = {{"zeta", 1}, {"alpha", 2}};
  nlohmann::ordered_json msg;
  msg["role"] = "user";
  msg["metadata"] = metadata;
  // "zeta" was inserted first, yet the map form puts "alpha" first.
  EXPECT_EQ(Write(msg), R"({"role":"user","metadata":{"alpha":2,"zeta":1}})");
}

// The indent is two spaces with ": " after each key, and empty containers stay on one line as {}
// and [].
TEST(WriteTest, IndentedForm) {
  nlohmann::ordered_json v;
  v["a"] = 1;
  v["empty_object"] = nlohmann::ordered_json::object();
  v["empty_array"] = nlohmann::ordered_json::array();
  v["list"] = {1, "two", nullptr, true};
  v["nested"] = {{"k", {{"deep", false}}}};
  const std::string want =
      "{\n"
      "  \"a\": 1,\n"
      "  \"empty_object\": {},\n"
      "  \"empty_array\": [],\n"
      "  \"list\": [\n"
      "    1,\n"
      "    \"two\",\n"
      "    null,\n"
      "    true\n"
      "  ],\n"
      "  \"nested\": {\n"
      "    \"k\": {\n"
      "      \"deep\": false\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(Write(v, {.indent = true}), want);
  EXPECT_EQ(want, v.dump(2));  // the layout is nlohmann's own
  // A lone empty object or scalar gets no newline at all.
  EXPECT_EQ(Write(nlohmann::json::object(), {.indent = true}), "{}");
  EXPECT_EQ(Write(nlohmann::json(7), {.indent = true}), "7");
}

TEST(WriteTest, AppendAddsToTheBuffer) {
  std::string line = "prefix ";
  Append(&line, nlohmann::json{{"k", "<v>"}});
  line += '\n';
  Append(&line, nlohmann::ordered_json::array());
  EXPECT_EQ(line, "prefix {\"k\":\"\\u003cv\\u003e\"}\n[]");
}

// Binary values become strings in standard base64, with "+" and "/" and "=" padding: bytes 0xfb
// 0xff give "+/8=".
TEST(WriteTest, ScalarsAndOddValues) {
  EXPECT_EQ(Write(nlohmann::json()), "null");
  EXPECT_EQ(Write(nlohmann::json(false)), "false");
  EXPECT_EQ(Write(nlohmann::json("x")), R"("x")");
  EXPECT_EQ(Write(nlohmann::json::binary({1, 2, 3, 4})), R"("AQIDBA==")");
  EXPECT_EQ(Write(nlohmann::json::binary({0xfb, 0xff})), R"("+/8=")");
}

}  // namespace
}  // namespace platform::json
