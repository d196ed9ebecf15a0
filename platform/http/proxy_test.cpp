/*
 * Checks ProxyConfig through ProxyFor: a table of URL and NO_PROXY pairs against fixed proxy
 * settings, then value normalization, the CGI rule and reading the environment.
 */
#include "platform/http/proxy.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

struct Case {
  const char* url;
  const char* no_proxy;
  const char* want;  // the proxy, "" for direct
};

// Each case builds a fresh config with the same two proxies, so only NO_PROXY and the URL vary;
// kHttps itself uses http, yet is picked for https requests.
TEST(ProxyConfigTest, ChoosesLikeGoProgramsDo) {
  const char* kHttp = "http://hp:3128";
  const char* kHttps = "http://sp:3128";
  const Case cases[] = {
      {"http://example.com/", "", kHttp},
      {"https://example.com/", "", kHttps},
      {"ftp://example.com/", "", ""},
      // Loopback never goes through a proxy.
      {"http://localhost:8080/", "", ""},
      {"http://127.0.0.1:8080/", "", ""},
      {"http://127.5.6.7/", "", ""},
      {"http://[::1]:80/", "", ""},
      {"http://LOCALHOST/", "", ""},
      // NO_PROXY entries.
      {"http://example.com/", "*", ""},
      {"http://example.com/", "example.com", ""},
      {"http://api.example.com/", "example.com", ""},
      {"http://notexample.com/", "example.com", kHttp},
      {"http://example.com/", ".example.com", kHttp},
      {"http://api.example.com/", ".example.com", ""},
      {"http://api.example.com/", "*.example.com", ""},
      {"http://example.com/", "*.example.com", kHttp},
      {"http://Example.COM/", " other.org , EXAMPLE.com ", ""},
      {"http://example.com:8080/", "example.com:8080", ""},
      {"http://example.com/", "example.com:8080", kHttp},
      {"https://example.com/", "example.com:443", ""},
      {"http://10.1.2.3/", "10.0.0.0/8", ""},
      {"http://11.1.2.3/", "10.0.0.0/8", kHttp},
      {"http://192.168.1.5/", "192.168.1.5", ""},
      {"http://192.168.1.5:81/", "192.168.1.5:80", kHttp},
      {"http://[fe80::1]/", "fe80::/16", ""},
      {"http://[2001:db8::1]/", "[2001:db8::1]:80", ""},
  };
  for (const Case& c : cases) {
    ProxyConfig config(kHttp, kHttps, c.no_proxy);
    auto url = ParseUrl(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(config.ProxyFor(*url), c.want) << c.url << " with NO_PROXY=" << c.no_proxy;
  }
}

TEST(ProxyConfigTest, ValuesAndEnvironment) {
  auto url = *ParseUrl("http://example.com/");
  EXPECT_EQ(ProxyConfig("proxy.corp:3128", "", "").ProxyFor(url), "http://proxy.corp:3128");
  EXPECT_EQ(ProxyConfig("socks5://p:1080", "", "").ProxyFor(url), "socks5://p:1080");
  EXPECT_EQ(ProxyConfig("", "", "").ProxyFor(url), "");
  // In a CGI environment HTTP_PROXY may come from a request header.
  EXPECT_EQ(ProxyConfig("http://hp:1", "", "", /*cgi=*/true).ProxyFor(url), "");

  // This part changes the real process environment; NO_PROXY and REQUEST_METHOD are unset first so
  // earlier values cannot hide no_proxy or switch on the CGI rule.
  setenv("HTTP_PROXY", "http://upper:1", 1);
  setenv("http_proxy", "http://lower:1", 1);
  setenv("no_proxy", "example.org", 1);
  unsetenv("NO_PROXY");
  unsetenv("REQUEST_METHOD");
  ProxyConfig env = ProxyConfig::FromEnvironment();
  // Both spellings are set here, and the upper-case one wins.
  EXPECT_EQ(env.ProxyFor(url), "http://upper:1");
  EXPECT_EQ(env.ProxyFor(*ParseUrl("http://example.org/")), "");
  setenv("HTTP_PROXY", "", 1);  // empty counts as unset
  EXPECT_EQ(ProxyConfig::FromEnvironment().ProxyFor(url), "http://lower:1");
  // Removes what the test set so later tests in the process do not see it.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "no_proxy"}) unsetenv(name);
}

}  // namespace
}  // namespace platform::http
