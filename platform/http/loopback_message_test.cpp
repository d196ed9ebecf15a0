/*
 * Checks ParseRequestHead and FormatResponse against tables of cases. Well-formed heads must yield
 * the expected method, path and decoded query. Malformed heads must fail with a kInvalidArgument
 * error whose text starts with "malformed request head: ". Answers are compared byte for byte.
 * Each loop tags a failure with its case's name, so one bad case is easy to find.
 */
#include "platform/http/loopback_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

TEST(ParseRequestHeadTest, WellFormedHeads) {
  struct Case {
    const char* name;
    std::string head;
    const char* method;
    const char* path;
    Query query;
  };
  // Each case pins one parsing rule. Escapes such as %2B and %63 decode in both path and query,
  // but "+" turns into a blank only in the query. A "%" that is not followed by two hex digits
  // stays as sent. In "?&&flag&k=&=v" the empty pairs vanish, "flag" gets an empty value and "=v"
  // an empty key.
  const Case cases[] = {
      {"plain",
       "GET /oauth/callback?code=C1&state=S1 HTTP/1.1\r\nHost: 127.0.0.1:5000",
       "GET",
       "/oauth/callback",
       {{"code", "C1"}, {"state", "S1"}}},
      {"escapes decoded, plus is a blank in the query only",
       "GET /a%2Bb/%63+d?code=a+b%2Bc&%73tate=%E4%BD%A0 HTTP/1.1",
       "GET",
       "/a+b/c+d",
       {{"code", "a b+c"}, {"state", "\xE4\xBD\xA0"}}},
      {"broken escapes kept", "GET /x%?code=%zz&v=%4 HTTP/1.1", "GET", "/x%", {{"code", "%zz"}, {"v", "%4"}}},
      {"pairs without value, empty pairs skipped",
       "GET /?&&flag&k=&=v HTTP/1.1",
       "GET",
       "/",
       {{"flag", ""}, {"k", ""}, {"", "v"}}},
      {"fragment dropped", "GET /p?state=s#frag HTTP/1.1", "GET", "/p", {{"state", "s"}}},
      {"repeated blanks, HTTP/1.0", "HEAD  /p   HTTP/1.0", "HEAD", "/p", {}},
      {"no query", "DELETE /items/1 HTTP/1.1\r\nX-Empty:\r\nX-Tab:\tv\t", "DELETE", "/items/1", {}},
  };
  for (const Case& c : cases) {
    auto request = ParseRequestHead(c.head);
    // ASSERT stops at the first head that fails to parse, because the checks after it would read
    // an error result.
    ASSERT_TRUE(request.ok()) << c.name << ": " << request.error().text();
    EXPECT_EQ(request->method, c.method) << c.name;
    EXPECT_EQ(request->path, c.path) << c.name;
    EXPECT_EQ(request->query, c.query) << c.name;
  }
}

TEST(ParseRequestHeadTest, FirstQueryValueAndHeaders) {
  // The two code pairs show that Query returns the first match. The host value has extra blanks
  // and an inner colon, and the lower-case names show that header lookup ignores case.
  auto request = ParseRequestHead("GET /cb?code=first&code=second HTTP/1.1\r\nhost:  x:1 \r\nX-Tab:\tv");
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->target, "/cb?code=first&code=second");
  EXPECT_EQ(request->raw_query, "code=first&code=second");
  EXPECT_EQ(request->Query("code"), "first");
  // An absent key gives the same empty string as a key present with an empty value.
  EXPECT_EQ(request->Query("state"), "");
  EXPECT_EQ(request->headers.Get("Host"), "x:1");
  EXPECT_EQ(request->headers.Get("x-tab"), "v");
}

TEST(ParseRequestHeadTest, MalformedHeadsRefused) {
  // The NUL case spells its length, 17, because a C string would end at the NUL.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"unknown method", "FOO / HTTP/1.1"},
      {"lower-case method", "get / HTTP/1.1"},
      {"method nobody serves here", "CONNECT host:443 HTTP/1.1"},
      {"no version", "GET /"},
      {"other version", "GET / HTTP/2.0"},
      {"extra part", "GET / x HTTP/1.1"},
      {"bare line feed", "GET / HTTP/1.1\nHost: x"},
      {"control character in target", std::string("GET /\x01 HTTP/1.1")},
      {"NUL in target", std::string("GET /a\0b HTTP/1.1", 17)},
      {"header without colon", "GET / HTTP/1.1\r\nnocolon"},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n folded"},
      {"blank in header name", "GET / HTTP/1.1\r\nBad Name: v"},
      {"control character in header value", "GET / HTTP/1.1\r\nA: b\x7f"},
  };
  for (const auto& [name, head] : cases) {
    auto request = ParseRequestHead(head);
    ASSERT_FALSE(request.ok()) << name;
    // rfind from position 0 is a prefix test: it returns 0 only when the text starts with the
    // prefix.
    EXPECT_EQ(request.error().text().rfind("malformed request head: ", 0), 0u)
        << name << ": " << request.error().text();
    EXPECT_TRUE(request.error().Is(kInvalidArgument)) << name;
  }
}

TEST(FormatResponseTest, FramingFieldsFirstAndOnlyOnce) {
  // The framing fields are given in mixed case and with wrong values, to show they are dropped
  // whatever their case. The other headers keep their order after the two fields written first.
  LoopbackResponse page{.status = 200,
                        .headers = {{"Content-Type", "text/plain"},
                                    {"content-length", "99"},
                                    {"Connection", "keep-alive"},
                                    {"X-Content-Type-Options", "nosniff"}},
                        .body = "hello\n"};
  EXPECT_EQ(FormatResponse(page, true),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 6\r\nContent-Type: text/plain\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\nhello\n");
  // A HEAD answer declares the length of the body it leaves out.
  EXPECT_EQ(FormatResponse(page, false),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 6\r\nContent-Type: text/plain\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\n");
  // A bare status still gets both framing fields, Content-Length 0 and the reason phrase from
  // StatusLine.
  EXPECT_EQ(FormatResponse({.status = 431}, true),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace platform::http
