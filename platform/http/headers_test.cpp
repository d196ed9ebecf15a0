/*
 * These tests cover the ordered, case-insensitive lookup of Headers, how Set and Del treat
 * repeated names, and canonical name forms. They also check the validation that refuses bytes able
 * to split a request, the status phrases and lines, and the fixed order in which ErrorKind picks a
 * kind from an error chain.
 */
#include "platform/http/headers.h"

#include <gtest/gtest.h>

#include "platform/http/error_kind.h"
#include "platform/http/status.h"

namespace platform::http {
namespace {

TEST(HeadersTest, LookupIgnoresCaseAndKeepsOrderAndRepeats) {
  Headers h{{"Set-Cookie", "a=1"}, {"content-type", "text/plain"}};
  h.Add("set-cookie", "b=2");
  EXPECT_EQ(h.Get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(h.Get("Missing"), "");
  EXPECT_FALSE(h.Has("Missing"));

  h.Set("SET-COOKIE", "c=3");  // replaces both, in the place of the first
  ASSERT_EQ(h.size(), 2u);
  // The kept field takes the spelling passed to Set, not the one it had before.
  EXPECT_EQ(h.begin()->name, "SET-COOKIE");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"c=3"}));

  h.Del("Content-Type");
  EXPECT_FALSE(h.Has("content-type"));
  EXPECT_EQ(h.size(), 1u);
}

TEST(HeadersTest, CanonicalHeaderKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"},
      {"MERCHANT-ID", "Merchant-Id"},
      {"x-request-id", "X-Request-Id"},
      {"accept", "Accept"},
      {"a--b", "A--B"},
      {"bad name", "bad name"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalHeaderKey(in), want) << in;
}

TEST(HeadersTest, ValidateRefusesWhatCouldSplitTheRequest) {
  struct Case {
    std::string name, value;
    bool ok;
  };
  // An empty value is accepted. The NUL case is built with an explicit length so that the byte
  // survives in the std::string.
  const Case cases[] = {
      {"X-Token", "abc def\tghi", true}, {"X-Token", "", true},      {"X-Token", "a\r\nX-Evil: 1", false},
      {"X-Token", "a\nb", false},        {"X-Token", "a\rb", false}, {"X-Token", std::string("a\0b", 3), false},
      {"X-Evil\r\nHost", "x", false},    {"Bad Name", "x", false},   {"", "x", false},
  };
  for (const Case& c : cases) {
    Status st = ValidateHeader(c.name, c.value);
    EXPECT_EQ(st.ok(), c.ok) << c.name;
    if (!st.ok()) {
      EXPECT_TRUE(st.error().Is(kInvalidArgument));
    }
  }
  // The value may be a secret: it never appears in the error.
  Status st = ValidateHeader("Authorization", "Bearer sk-secret\n");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "invalid header field value for \"Authorization\"");
  // Control characters in the name are shown escaped, so the message itself holds no raw CR or LF.
  EXPECT_EQ(ValidateHeader("X\r\nY", "v").error().text(), "invalid header field name \"X\\r\\nY\"");
}

TEST(StatusTest, PhrasesAndLines) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(599), "");
  EXPECT_EQ(StatusLine(200), "200 OK");
  EXPECT_EQ(StatusLine(401), "401 Unauthorized");
  EXPECT_EQ(StatusLine(429), "429 Too Many Requests");
  // A code with no phrase still gives a line, with a placeholder text.
  EXPECT_EQ(StatusLine(599), "599 <unknown status code>");
}

TEST(ErrorKindTest, FirstKindInTheChainInFixedOrder) {
  EXPECT_EQ(ErrorKind(Error("plain")), "other");
  EXPECT_EQ(ErrorKind(Wrap("GET \"u\"", Error("refused"), kErrConnect)), "connect");
  // The kind code is found on an inner layer, through an outer wrap that carries none.
  EXPECT_EQ(ErrorKind(Wrap("outer", Wrap("GET \"u\"", Error("x"), kErrBody))), "body");
  // The deadline code ranks above kErrOther in ErrorKind's table, so "timeout" wins even though
  // the outer layer says other.
  EXPECT_EQ(ErrorKind(Wrap("GET \"u\"", Error("context deadline exceeded", kDeadlineExceeded), kErrOther)), "timeout");
  EXPECT_EQ(ErrorKind(Wrap("GET \"u\"", Error("slow", kTimeout), kErrRequest)), "timeout");
  EXPECT_EQ(ErrorKind(Wrap("GET \"u\"", Error("bad gzip"), kErrDecode)), "decode");
}

}  // namespace
}  // namespace platform::http
