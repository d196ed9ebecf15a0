#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(UrlTest, ParseSplitsTheParts) {
  auto u = ParseUrl("HTTPS://user:p%40ss@Api.Example.com:8443/v1/x%2Fy?a=1&b=2#frag");
  ASSERT_TRUE(u.ok()) << u.error().text();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->has_authority);
  EXPECT_EQ(u->user_info, "user:p%40ss");
  EXPECT_EQ(u->host, "Api.Example.com");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/v1/x%2Fy");
  EXPECT_EQ(u->raw_query, "a=1&b=2");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->HostPort(), "Api.Example.com:8443");

  auto v6 = ParseUrl("http://[::1]:8080/");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->HostPort(), "[::1]:8080");

  auto relative = ParseUrl("/model/v1/generation");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->scheme, "");
  EXPECT_EQ(relative->host, "");
  EXPECT_EQ(relative->path, "/model/v1/generation");

  auto no_path = ParseUrl("http://example.com");
  ASSERT_TRUE(no_path.ok());
  EXPECT_EQ(no_path->host, "example.com");
  EXPECT_EQ(no_path->path, "");
}

TEST(UrlTest, ParseRefusesMalformedUrls) {
  for (const char* bad : {"http://h/a\r\nb", "http://h:8x/", "http://[::1/", ":nothing"}) {
    auto u = ParseUrl(bad);
    EXPECT_FALSE(u.ok()) << bad;
    if (!u.ok()) {
      EXPECT_TRUE(u.error().Is(kInvalidArgument));
    }
  }
}

TEST(UrlTest, RedactMasksCredentialsAnywhereInAText) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@host/x", "https://***@host/x"},
      {"https://token@host", "https://***@host"},
      {"https://host/path@x", "https://host/path@x"},
      {"POST \"http://a:b@h:1/v1\": refused", "POST \"http://***@h:1/v1\": refused"},
      {"proxy http://u:p@p:3128 and https://x:y@z/", "proxy http://***@p:3128 and https://***@z/"},
      {"no urls here", "no urls here"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactUrl(in), want) << in;
}

// The mask text and the free-text reading; the default reading stays the
// one above.
TEST(UrlTest, RedactTakesAMaskAndAFreeTextReading) {
  const UrlMask free_text{"<redacted>", false};
  const struct {
    const char* in;
    UrlMask mask;
    const char* want;
  } cases[] = {
      {"https://u:p@h/x and http://t@h", {"<redacted>"}, "https://<redacted>@h/x and http://<redacted>@h"},
      {"http://u:p#w@proxy:8080", {}, "http://u:p#w@proxy:8080"},
      {"http://u:p#w@proxy:8080", free_text, "http://<redacted>@proxy:8080"},
      {"http://u:p?w@proxy", free_text, "http://<redacted>@proxy"},
      {"<http://u<p>w@proxy>", free_text, "<http://<redacted>@proxy>"},
      {"http://u:p@w@proxy/a@b", free_text, "http://<redacted>@proxy/a@b"},
      {"see https://h/x or mail me@example.com", free_text, "see https://h/x or mail me@example.com"},
      {"'https://u:p@h' \"ftp://a@b\"", free_text, "'https://<redacted>@h' \"ftp://<redacted>@b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.in, c.mask), c.want) << c.in;
}

TEST(UrlTest, WithoutUserInfoDropsOnlyTheUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://u:pw@gateway.example/v1", "https://gateway.example/v1"},
      {"http://user@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://a@b:c@gateway.example/v1?x=1", "https://gateway.example/v1?x=1"},
      {"https://a b@gateway.example/v1", "https://gateway.example/v1"},
      {"https://gateway.example/v1?next=mail@example.com", "https://gateway.example/v1?next=mail@example.com"},
      {"https://gateway.example#a@b", "https://gateway.example#a@b"},
      {"https://gateway.example/v1", "https://gateway.example/v1"},
      {"", ""},
      {":not a url@x", ":not a url@x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(WithoutUserInfo(in), want) << in;
}

TEST(UrlTest, UserInfoCredentialsAreTheUserAndThePassword) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"https://u:pw@gateway.example/v1", {"u", "pw"}},
      {"http://user@127.0.0.1:8080", {"user"}},
      {"https://:only-password@h/", {"only-password"}},
      {"https://a@b:c@gateway.example/v1?x=1", {"a@b", "c"}},
      {"https://us%65r:p%40ss:w@h/", {"us%65r", "user", "p%40ss:w", "p@ss:w"}},
      {"https://u:bad%zz@h/", {"u", "bad%zz"}},
      {"https://gateway.example/v1?next=mail@example.com", {}},
      {"https://gateway.example/v1", {}},
      {"no url", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(UserInfoCredentials(in), want) << in;
}

TEST(UrlTest, Escaping) {
  EXPECT_EQ(QueryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(PathEscape("a b/c$&+:=@,;?"), "a%20b%2Fc$&+:=@%2C%3B%3F");
  EXPECT_EQ(*Unescape("a%20b+c%2f"), "a b+c/");
  EXPECT_EQ(*Unescape("a+b", true), "a b");
  auto bad = Unescape("100%zz");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "invalid URL escape \"%zz\"");
  EXPECT_FALSE(Unescape("%4").ok());
}

}  // namespace
}  // namespace platform::http
