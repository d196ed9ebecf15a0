/*
 * Tests Parse and ParseOrdered end to end: number kinds and writing back, member order, how
 * invalid UTF-8 and lone surrogate escapes inside strings become U+FFFD, the exact error texts and
 * byte offsets, that Parse accepts exactly what Validate accepts with numbers in a double's range,
 * the nesting limit kMaxDepth, and TypeName. The nesting tests also run a value at the limit
 * through copy, write, compare and destruction on a thread with a small stack, which needs pthread
 * directly because std::thread offers no stack size setting.
 */
#include <pthread.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace platform::json {
namespace {

// White space around the value is accepted. An integer too big for 64 bits becomes a double,
// written back as 1.2345678901234568e+29, while 18446744073709551615 fits uint64_t and is written
// back digit for digit.
TEST(ParseTest, ReadsValuesAndRoundTrips) {
  const std::string line =
      R"({"big":123456789012345678901234567890,"f":1.5,"i":-3,"list":[true,null,"s"],"u":18446744073709551615})";
  auto v = Parse(" \t" + line + "\r\n");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_TRUE((*v)["big"].is_number_float());
  EXPECT_EQ((*v)["u"].get<uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(Write(*v),
            R"({"big":1.2345678901234568e+29,"f":1.5,"i":-3,"list":[true,null,"s"],"u":18446744073709551615})");
}

// ParseOrdered keeps members in input order, where nlohmann::json would write them sorted by name.
TEST(ParseTest, OrderedKeepsMemberOrder) {
  auto v = ParseOrdered(R"({"z":1,"a":{"y":2,"b":3}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(Write(*v), R"({"z":1,"a":{"y":2,"b":3}})");
}

// in is the raw input, quotes included; want is the decoded string value.
struct RepairCase {
  const char* name;
  std::string in;
  std::string want;  // the decoded string
};

TEST(ParseTest, InvalidTextInsideStringsReadsAsReplacement) {
  const std::string fffd = "\uFFFD";
  const RepairCase cases[] = {
      {"invalid byte",
       "\"a\xff"
       "b\"",
       "a" + fffd + "b"},
      {"truncated sequence", "\"\xe2\x82\"", fffd + fffd},
      {"overlong", "\"\xc0\xaf\"", fffd + fffd},
      {"encoded surrogate", "\"\xed\xa0\x80\"", fffd + fffd + fffd},
      {"lone high surrogate escape", R"("x\ud800y")", "x" + fffd + "y"},
      {"lone low surrogate escape", R"("\udc00")", fffd},
      {"two high surrogates", R"("\ud83d\ud83d")", fffd + fffd},
      {"high surrogate then ASCII escape", R"("\ud83d\u0041")", fffd + "A"},
      {"valid pair", R"("\ud83d\ude00")", "\U0001F600"},
      {"escaped backslash is not an escape", R"("\\ud800")", "\\ud800"},
      {"lone surrogate after valid pair", R"("\ud83d\ude00\ud83d")", "\U0001F600" + fffd},
      {"valid text untouched", "\"\u00e9\u4e2d\\n\"", "\u00e9\u4e2d\n"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().text();
    EXPECT_EQ(v->get<std::string>(), c.want) << c.name;
  }
  // Keys too.
  auto v = Parse("{\"k\xff\":1}");
  // Repair applies to member names too, so "k" followed by an invalid byte becomes the key "k"
  // plus U+FFFD.
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->contains("k" + fffd));
}

struct ErrorCase {
  std::string in;
  std::string want;
};

// Errors give a position and a reason but never quote the input, which the "secret" check confirms
// for every case. Input that stops mid-value gives a message with no offset. Otherwise the offset
// is a byte index into the input as given: in {"a":1} x the x is byte 8. A NUL byte is read as an
// ordinary byte, not as the end of the text.
TEST(ParseTest, ErrorTextsGiveOnlyAnOffset) {
  const ErrorCase cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"secret)", "unexpected end of JSON input"},
      {R"({"secret":)", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {R"({"a":1} x)", "invalid JSON at offset 8: invalid character after top-level value"},
      {"[1,]", "invalid JSON at offset 3: invalid character looking for beginning of value"},
      {R"({"secret-token" 1})", "invalid JSON at offset 16: invalid character after object key"},
      {R"({secret:1})", "invalid JSON at offset 1: invalid character looking for beginning of object key string"},
      {"[1 2]", "invalid JSON at offset 3: invalid character after array element"},
      {"nulx", "invalid JSON at offset 3: invalid character in literal"},
      {"01", "invalid JSON at offset 1: invalid character after top-level value"},
      {"\"a\x01\"", "invalid JSON at offset 2: invalid character in string literal"},
      {R"("\x")", "invalid JSON at offset 2: invalid character in string escape code"},
      {"1e400", "invalid JSON at offset 4: number out of range"},
      // Offsets count the bytes of the input as given, repaired or not.
      {"\"\xff\" x", "invalid JSON at offset 4: invalid character after top-level value"},
      {"\xff", "invalid JSON at offset 0: invalid character looking for beginning of value"},
      // A NUL byte is no end of input: whatever follows the value still counts.
      {std::string("1\0\0e21", 6), "invalid JSON at offset 1: invalid character after top-level value"},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), "invalid JSON at offset 7: invalid character after top-level value"},
      {std::string("\"a\0\"", 4), "invalid JSON at offset 2: invalid character in string literal"},
      {std::string("\0", 1), "invalid JSON at offset 0: invalid character looking for beginning of value"},
  };
  // Both tree types go through the same validation, so each case must give the same text for both.
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_FALSE(v.ok()) << c.in;
    EXPECT_EQ(v.error().text(), c.want) << c.in;
    EXPECT_EQ(v.error().text().find("secret"), std::string::npos);
    auto ordered = ParseOrdered(c.in);
    ASSERT_FALSE(ordered.ok());
    EXPECT_EQ(ordered.error().text(), c.want);
  }
}

// Parse takes exactly what Validate takes with numbers in a double's range;
// the raw readers' rule differs in the range alone.
TEST(ValidateTest, ParseTakesWhatValidateTakes) {
  // error is the text both Validate with Numbers::kDouble and Parse give, empty when they accept;
  // as_written tells whether Validate with Numbers::kAsWritten accepts; offset is what Validate
  // stores through its pointer on failure.
  struct Case {
    std::string text;
    std::string error;  // Validate(kDouble) and Parse; "" when valid
    bool as_written;    // Validate(kAsWritten) takes it
    size_t offset;      // of the fault, when there is one
  };
  // A 1 followed by 400 zeros, written without an exponent, lies beyond a double's range; its 401
  // bytes put the reported offset at 400, the number's last byte.
  const std::string digits400 = "1" + std::string(400, '0');
  // Range is judged after rounding: 17976931348623158e292 rounds to the largest double and is
  // accepted, 1.7976931348623159e308 does not and fails at its last byte, 21, and underflow reads
  // as 0. Numbers::kAsWritten takes every such number; the cases it refuses break another rule,
  // and the earliest fault is reported, so in [1e400, x] the number ending at offset 5 is named
  // before the x. An unexpected end stores the input's length, 3 for "[1,".
  const Case cases[] = {
      {"1e308", "", true, 0},
      {"-1.7976931348623157e308", "", true, 0},
      {"17976931348623158e292", "", true, 0},  // rounds down to the largest double
      {"1e-400", "", true, 0},                 // reads as 0
      {"0.000e99999", "", true, 0},
      {"1e400", "invalid JSON at offset 4: number out of range", true, 4},
      {"1.7976931348623159e308", "invalid JSON at offset 21: number out of range", true, 21},
      {R"({"a":[1,-1e309]})", "invalid JSON at offset 13: number out of range", true, 13},
      {digits400, "invalid JSON at offset 400: number out of range", true, 400},
      // The first fault in the text is named, whichever rule it breaks.
      {"[1e400, x]", "invalid JSON at offset 5: number out of range", false, 5},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), "invalid JSON at offset 7: invalid character after top-level value",
       false, 7},
      {"\xEF\xBB\xBF{}", "invalid JSON at offset 0: invalid character looking for beginning of value", false, 0},
      {"[1,", "unexpected end of JSON input", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    size_t offset = 0;
    const Status st = Validate(c.text, Numbers::kDouble, &offset);
    EXPECT_EQ(st.ok() ? "" : st.error().text(), c.error);
    // The offset is only checked on failure; the cases' 0 is a placeholder for accepted texts.
    if (!st.ok()) {
      EXPECT_EQ(offset, c.offset);
    }
    auto parsed = Parse(c.text);
    EXPECT_EQ(parsed.ok() ? "" : parsed.error().text(), c.error);
    EXPECT_EQ(Validate(c.text, Numbers::kAsWritten).ok(), c.as_written);
  }
}

// kMaxDepth levels of arrays parse; one more fails at the byte that opens the extra level, offset
// kMaxDepth. Each object level {"a": is five bytes, so level kMaxDepth+1 opens at offset
// 5*kMaxDepth, and the depth error comes before the unterminated text's end is reached.
TEST(ParseTest, NestingIsLimited) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(nested(kMaxDepth)).ok());
  auto deep = Parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(), "invalid JSON at offset " + std::to_string(kMaxDepth) + ": exceeded max depth");
  // A hostile line far beyond the limit fails without exhausting the stack.
  EXPECT_FALSE(Parse(std::string(1000000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 2 * kMaxDepth; ++i) objects += R"({"a":)";
  auto deep_objects = Parse(objects);
  ASSERT_FALSE(deep_objects.ok());
  EXPECT_EQ(deep_objects.error().text(),
            "invalid JSON at offset " + std::to_string(5 * kMaxDepth) + ": exceeded max depth");
}

// Runs `body` on a thread with a 512 KiB stack, the size worker threads
// may get, and waits for it.
void SmallStackThread(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // Lets a std::function with captures pass through pthread_create's void* argument; body stays on
  // this frame, which the join below keeps alive until the thread returns.
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // The join must come before returning, since the thread reads body through a pointer into this
  // frame.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Arrays and objects alternating, `depth` levels deep.
std::string Nested(int depth) {
  // Level i is an array when i is even and an object with member "a" when odd; each closer is put
  // in front, so closers come out in reverse order of the openers. For depth 3 the result is
  // [{"a":[1]}].
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : R"({"a":)";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

// Every recursive path over a value at the nesting limit (copy, write,
// compare, destroy) must fit the stack of a worker thread, also under the
// sanitizers.
TEST(ParseTest, ValueAtTheLimitFitsASmallThreadStack) {
  const std::string text = Nested(kMaxDepth);
  bool same = false;
  std::string written;
  SmallStackThread([&] {
    auto v = Parse(text);
    // On a parse failure same stays false, so the test fails outside the thread rather than
    // asserting inside it.
    if (!v.ok()) return;
    nlohmann::json copy = *v;
    written = Write(copy);
    nlohmann::ordered_json ordered = copy;
    // The ordered copy writes the same text as the sorted one because every object here has only
    // one member.
    same = copy == *v && Write(ordered) == written;
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(written, text);
  // One level more is rejected, so the value above is the deepest any parsed tree can be.
  EXPECT_FALSE(Parse(Nested(kMaxDepth + 1)).ok());
}

// Signed, unsigned and floating values all name as number.
TEST(TypeNameTest, NamesEveryType) {
  EXPECT_EQ(TypeName(nlohmann::json("s")), "string");
  EXPECT_EQ(TypeName(nlohmann::json(1)), "number");
  EXPECT_EQ(TypeName(nlohmann::json(1u)), "number");
  EXPECT_EQ(TypeName(nlohmann::json(1.5)), "number");
  EXPECT_EQ(TypeName(nlohmann::json::object()), "object");
  EXPECT_EQ(TypeName(nlohmann::json::array()), "array");
  EXPECT_EQ(TypeName(nlohmann::json(true)), "bool");
  EXPECT_EQ(TypeName(nlohmann::json()), "null");
}

}  // namespace
}  // namespace platform::json
