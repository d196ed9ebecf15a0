/*
 * Checks the ObjectReader built over a parsed tree and the RawObjectReader built over text: which
 * roots Make accepts, how member names are matched, that null or absent members leave outputs
 * untouched, which JSON types each output type accepts, and the exact error texts. Each test
 * parses its input, makes a reader with a record name that appears only in root-type errors, then
 * calls Get per key and checks both the returned status and the output variable. The last test
 * runs both readers over the same texts and requires equal statuses and equal outputs.
 */
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace platform::json {
namespace {

// Parses a fixture and records a test failure naming the text when it does not parse; it then
// yields a null tree, which the first test shows Make accepts as having no members, so the later
// expectations fail on values rather than crashing.
nlohmann::json Doc(const std::string& text) {
  auto v = Parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.value_or(nullptr);
}

// A null root reads as an object with no members: Find returns nullptr and Get succeeds without
// writing. Any other non-object root fails, and the error names the JSON kind and the record name
// given to Make, as in "cannot unmarshal array into rpcRequest".
TEST(ObjectReaderTest, MakeAcceptsObjectsAndNull) {
  const nlohmann::json null;
  auto empty = ObjectReader::Make(null, "params");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->Find("model"), nullptr);
  std::string model = "keep";
  EXPECT_TRUE(empty->Get("model", &model).ok());
  EXPECT_EQ(model, "keep");

  const nlohmann::json text = "x";
  auto bad = ObjectReader::Make(text, "params");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "json: cannot unmarshal string into params");
  const nlohmann::json list = nlohmann::json::array();
  EXPECT_EQ(ObjectReader::Make(list, "rpcRequest").error().text(), "json: cannot unmarshal array into rpcRequest");
}

// Lookup prefers a member whose name equals the key; with none, a name equal apart from ASCII
// letter case is taken. "sessionId" finds "SessionId" and "turnId" finds "tUrNiD", while "ÜNÏ"
// finds nothing because its non-ASCII letters differ in bytes from those of "ünï", so other keeps
// its value.
TEST(ObjectReaderTest, NamesMatchExactlyElseWithoutAsciiCase) {
  const auto doc = Doc(R"({"model":"exact","MODEL":"upper","SessionId":"s1","tUrNiD":"t1","ünï":"u"})");
  auto reader = ObjectReader::Make(doc, "params");
  ASSERT_TRUE(reader.ok());
  std::string model, session, turn, other = "keep";
  EXPECT_TRUE(reader->Get("model", &model).ok());
  EXPECT_TRUE(reader->Get("sessionId", &session).ok());
  EXPECT_TRUE(reader->Get("turnId", &turn).ok());
  EXPECT_TRUE(reader->Get("ÜNÏ", &other).ok());  // only ASCII letters fold
  EXPECT_EQ(model, "exact");
  EXPECT_EQ(session, "s1");
  EXPECT_EQ(turn, "t1");
  EXPECT_EQ(other, "keep");
  EXPECT_EQ(*reader->Find("Model"), "exact");  // "model" sorts after "MODEL"; the last match wins
}

// A member that holds null counts as absent for every output type: Get returns ok and leaves the
// variable as it was, just as for a key that is not there. The "unknown" member is never read, and
// its presence makes no Get fail.
TEST(ObjectReaderTest, NullAndAbsentLeaveFieldsUnchanged) {
  const auto doc = Doc(R"({"s":null,"b":null,"i":null,"d":null,"list":null,"map":null,"any":null,"unknown":5})");
  auto reader = ObjectReader::Make(doc, "params");
  ASSERT_TRUE(reader.ok());
  std::string s = "s";
  bool b = true;
  int64_t i64 = 7;
  int i = 8;
  double d = 9.5;
  std::vector<std::string> list = {"x"};
  std::map<std::string, std::string> map = {{"k", "v"}};
  nlohmann::json any = 1;
  // A null member and an absent key go through the same Get on one variable; either would fail the
  // test if it wrote an empty string.
  for (const char* key : {"s", "missing"}) EXPECT_TRUE(reader->Get(key, &s).ok());
  EXPECT_TRUE(reader->Get("b", &b).ok());
  EXPECT_TRUE(reader->Get("i", &i64).ok());
  EXPECT_TRUE(reader->Get("i", &i).ok());
  EXPECT_TRUE(reader->Get("d", &d).ok());
  EXPECT_TRUE(reader->Get("list", &list).ok());
  EXPECT_TRUE(reader->Get("map", &map).ok());
  EXPECT_TRUE(reader->Get("any", &any).ok());
  EXPECT_EQ(s, "s");
  EXPECT_TRUE(b);
  EXPECT_EQ(i64, 7);
  EXPECT_EQ(i, 8);
  EXPECT_EQ(d, 9.5);
  EXPECT_EQ(list, std::vector<std::string>{"x"});
  EXPECT_EQ(map.at("k"), "v");
  EXPECT_EQ(any, 1);
}

// Each output type reads its JSON type. A null element inside the string array or string map
// becomes an empty string rather than failing, the integer 2 reads as the double 2.0, and the json
// output takes the member's subtree whole, which Write renders compactly.
TEST(ObjectReaderTest, ReadsEachType) {
  const auto doc =
      Doc(R"({"s":"v","b":false,"n":42,"d":2,"tags":["a",null,"c"],"headers":{"X":"1","Y":null},"raw":{"z":[1]}})");
  auto reader = ObjectReader::Make(doc, "params");
  ASSERT_TRUE(reader.ok());
  std::string s;
  bool b = true;
  int n = 0;
  double d = 0;
  // The array and map start non-empty; the expectations show that Get replaces their contents
  // rather than appending or merging.
  std::vector<std::string> tags = {"old"};
  std::map<std::string, std::string> headers = {{"old", "x"}};
  nlohmann::json raw;
  ASSERT_TRUE(reader->Get("s", &s).ok());
  ASSERT_TRUE(reader->Get("b", &b).ok());
  ASSERT_TRUE(reader->Get("n", &n).ok());
  ASSERT_TRUE(reader->Get("d", &d).ok());
  ASSERT_TRUE(reader->Get("tags", &tags).ok());
  ASSERT_TRUE(reader->Get("headers", &headers).ok());
  ASSERT_TRUE(reader->Get("raw", &raw).ok());
  EXPECT_EQ(s, "v");
  EXPECT_FALSE(b);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(d, 2.0);
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"X", "1"}, {"Y", ""}}));
  EXPECT_EQ(Write(raw), R"({"z":[1]})");
}

// Type errors name the member and the target type, spelled int, int64, string, bool, float64,
// []string or map[string]string, but never the value, so "secret" does not appear in any text. An
// element of the wrong type inside an array or map is reported against the element type, string,
// under the containing member's name.
TEST(ObjectReaderTest, WrongTypesNameTheMemberNotTheValue) {
  const auto doc =
      Doc(R"({"maxSteps":"secret","model":7,"internal":"yes","cost":"1","tags":[1],"headers":{"a":true},"list":{}})");
  auto reader = ObjectReader::Make(doc, "params");
  ASSERT_TRUE(reader.ok());
  int i = 0;
  int64_t i64 = 0;
  std::string s;
  bool b = false;
  double d = 0;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  EXPECT_EQ(reader->Get("maxSteps", &i).error().text(),
            "json: cannot unmarshal string into field maxSteps of type int");
  EXPECT_EQ(reader->Get("maxSteps", &i64).error().text(),
            "json: cannot unmarshal string into field maxSteps of type int64");
  EXPECT_EQ(reader->Get("model", &s).error().text(), "json: cannot unmarshal number into field model of type string");
  EXPECT_EQ(reader->Get("internal", &b).error().text(),
            "json: cannot unmarshal string into field internal of type bool");
  EXPECT_EQ(reader->Get("cost", &d).error().text(), "json: cannot unmarshal string into field cost of type float64");
  EXPECT_EQ(reader->Get("tags", &list).error().text(), "json: cannot unmarshal number into field tags of type string");
  EXPECT_EQ(reader->Get("headers", &map).error().text(),
            "json: cannot unmarshal bool into field headers of type string");
  EXPECT_EQ(reader->Get("list", &list).error().text(),
            "json: cannot unmarshal object into field list of type []string");
  EXPECT_EQ(reader->Get("tags", &map).error().text(),
            "json: cannot unmarshal array into field tags of type map[string]string");
  // Failed reads write nothing: i stays 0 after two failures, and list stays empty although both
  // "tags" and "list" were read into it.
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(list.empty());
}

// One integer text and whether int and int64 outputs accept it; every case int accepts is also one
// int64 accepts, so one want value serves both.
struct IntCase {
  const char* json;
  bool int_ok;
  bool int64_ok;
  int64_t want;  // when int64_ok
};

// Integer outputs take any JSON number whose value is integral and fits the type, whatever its
// spelling: "2.0", "-0.0" and "1e3" read as 2, 0 and 1000, while "1.5" fails.
// "9.2233720368547758e18" is 2^63, one above INT64_MAX, so it fails, yet its negative is exactly
// INT64_MIN and reads. A boolean fails both.
TEST(ObjectReaderTest, IntegersMustBeIntegralAndInRange) {
  const IntCase cases[] = {
      {"2", true, true, 2},
      {"2.0", true, true, 2},
      {"-0.0", true, true, 0},
      {"1e3", true, true, 1000},
      {"1.5", false, false, 0},
      {"-1.5", false, false, 0},
      {"2147483647", true, true, 2147483647},
      {"-2147483648", true, true, -2147483648LL},
      {"2147483648", false, true, 2147483648LL},
      {"-2147483649", false, true, -2147483649LL},
      {"9223372036854775807", false, true, INT64_MAX},
      {"-9223372036854775808", false, true, INT64_MIN},
      {"9223372036854775808", false, false, 0},
      {"9.2233720368547758e18", false, false, 0},  // 2^63
      {"-9.2233720368547758e18", false, true, INT64_MIN},
      {"1e19", false, false, 0},
      {"true", false, false, 0},
  };
  for (const auto& c : cases) {
    const auto doc = Doc(std::string(R"({"n":)") + c.json + "}");
    auto reader = ObjectReader::Make(doc, "params");
    ASSERT_TRUE(reader.ok());
    // Starting values of 99 show that a rejected read leaves the variable unchanged.
    int i = 99;
    int64_t i64 = 99;
    EXPECT_EQ(reader->Get("n", &i).ok(), c.int_ok) << c.json;
    EXPECT_EQ(reader->Get("n", &i64).ok(), c.int64_ok) << c.json;
    EXPECT_EQ(i, c.int_ok ? c.want : 99) << c.json;
    EXPECT_EQ(i64, c.int64_ok ? c.want : 99) << c.json;
  }
}

// The raw reader must read every field as the DOM reader does.
TEST(RawObjectReaderTest, ReadsAsObjectReaderDoes) {
  // The texts cover escapes including a surrogate pair and a lone high surrogate, an invalid byte,
  // a second member "S" that differs only in case, a float spelling of an integer, out-of-range
  // and wrong-type members, null members, and a null root; the raw reader must agree on each one.
  const std::string texts[] = {
      R"({"s":"a\"b\u00e9\ud83d\ude00\ud800","i":2.0,"b":true})",
      "{\"s\":\"x\xffy\",\"S\":\"z\",\"i\":-7,\"b\":null}",
      R"({"s":5})",
      R"({"i":1.5})",
      R"({"i":9223372036854775808})",
      R"({"i":"7"})",
      R"({"b":"true"})",
      R"({"s":null,"i":null})",
      "null",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto doc = Parse(text);
    ASSERT_TRUE(doc.ok());
    // Both readers get the same record name, and each pair of outputs starts equal, so an output
    // neither reader writes still compares equal.
    auto dom = ObjectReader::Make(*doc, "rec");
    auto raw = RawObjectReader::Make(text, "rec");
    ASSERT_TRUE(dom.ok());
    ASSERT_TRUE(raw.ok());
    std::string s1 = "keep", s2 = "keep";
    int64_t i1 = 3, i2 = 3;
    bool b1 = false, b2 = false;
    Status st1 = dom->Get("s", &s1), st2 = raw->Get("s", &s2);
    // Statuses are compared by error text, with "" for success, so both the outcome and the exact
    // message must match.
    EXPECT_EQ(st1.ok() ? "" : st1.error().text(), st2.ok() ? "" : st2.error().text());
    EXPECT_EQ(s1, s2);
    st1 = dom->Get("i", &i1), st2 = raw->Get("i", &i2);
    EXPECT_EQ(st1.ok() ? "" : st1.error().text(), st2.ok() ? "" : st2.error().text());
    EXPECT_EQ(i1, i2);
    st1 = dom->Get("b", &b1), st2 = raw->Get("b", &b2);
    EXPECT_EQ(st1.ok() ? "" : st1.error().text(), st2.ok() ? "" : st2.error().text());
    EXPECT_EQ(b1, b2);
  }
  // The raw reader rejects a non-object root with the same text the DOM reader gives.
  EXPECT_EQ(RawObjectReader::Make("[1]", "rec").error().text(), "json: cannot unmarshal array into rec");
}

}  // namespace
}  // namespace platform::json
