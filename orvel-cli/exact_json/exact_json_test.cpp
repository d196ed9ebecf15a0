/*
 * Checks that Write keeps each number's spelling, sorts keys, keeps the last of duplicate keys and
 * escapes <, & and >. Also checks that ParseFirst stops after the first value while Parse rejects
 * what follows.
 */
#include "orvel-cli/exact_json/exact_json.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::exact_json {
namespace {

TEST(ExactJsonTest, WritesNumbersAsWrittenAndSortsKeys) {
  // {"x":"<&>","x":2} becomes {"x":2}: of duplicate keys, the last one wins.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b": 12345678901234567890123, "a": [1.50, -7, 1E-7, -0, 1e400]})",
       R"({"a":[1.50,-7,1E-7,-0,1e400],"b":12345678901234567890123})"},
      {R"({"x":"<&>","x":2})", R"({"x":2})"},
      {R"([true,null,{"z":{}}])", R"([true,null,{"z":{}}])"},
      {R"("a\"b")", R"("a\"b")"},
      {R"({"t":"<a&b>"})", R"({"t":"\u003ca\u0026b\u003e"})"},
  };
  for (const Case& c : cases) {
    auto doc = Document::Parse(c.in);
    ASSERT_TRUE(doc.ok()) << c.in << ": " << doc.error().text();
    EXPECT_EQ(doc->Write(), c.out) << c.in;
  }
  auto params = Document::Parse(R"({"z":1,"page_option":[0]})");
  ASSERT_TRUE(params.ok());
  // The array given for page_option is replaced by the extra object, which is placed in sorted
  // order before "z".
  EXPECT_EQ(params->Write({{"page_option", R"({"limit":20,"page":1})"}}),
            R"({"page_option":{"limit":20,"page":1},"z":1})");
}

TEST(ExactJsonTest, ParseFirstIgnoresWhatFollowsButParseDoesNot) {
  // The explicit length of 20 keeps the embedded NUL. Offset 7 in the expected error is that NUL,
  // just after {"a":1}.
  const std::string after_nul("{\"a\":1}\0{\"a\":2} junk", 20);
  auto first = Document::ParseFirst(after_nul);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->Write(), R"({"a":1})");
  auto whole = Document::Parse(after_nul);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().text(), "invalid JSON at offset 7: invalid character after top-level value");
  // A truncated value fails even with ParseFirst.
  auto bad = Document::ParseFirst(R"({"a":)");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace orvel::exact_json
