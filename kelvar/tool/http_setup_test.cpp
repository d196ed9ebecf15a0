/*
 * Tests ApplyHeaders and BuildHTTPClient. Given headers are trimmed, their names canonicalised,
 * and they replace any values already set. Entries with a blank name or value are dropped. A line
 * break anywhere refuses the whole set. BuildHTTPClient keeps a client it is given, or otherwise
 * makes one with the given timeout.
 */
#include "kelvar/tool/http_setup.h"

#include <gtest/gtest.h>

namespace kelvar::tool {
namespace {

TEST(ApplyHeadersTest, TrimsCanonicalisesAndReplaces) {
  platform::http::Request req;
  req.headers.Add("Content-Type", "text/plain");
  req.headers.Add("Content-Type", "text/html");
  // The two existing Content-Type values give way to a single trimmed value. A blank name or a
  // blank value drops its entry, which leaves exactly two headers.
  ASSERT_TRUE(
      ApplyHeaders(
          &req,
          {{"content-type", "  application/json "}, {" x-request-id ", "abc"}, {"   ", "ignored"}, {"X-Blank", "  "}})
          .ok());
  EXPECT_EQ(req.headers.Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(req.headers.Get("X-Request-Id"), "abc");
  EXPECT_FALSE(req.headers.Has("X-Blank"));
  EXPECT_EQ(req.headers.size(), 2u);
}

TEST(ApplyHeadersTest, RefusesLineBreaksAndAppliesNothing) {
  // std::map orders "a-ok" before "x-evil", so the valid header is seen first. An empty request
  // afterwards shows that every entry is checked before any is applied. The line break is tested
  // in a value and, separately, in a name.
  for (const auto& headers : std::vector<std::map<std::string, std::string>>{
           {{"a-ok", "1"}, {"x-evil", "v\r\nInjected: yes"}},
           {{"a-ok", "1"}, {"x-evil\nInjected", "v"}},
       }) {
    platform::http::Request req;
    platform::Status status = ApplyHeaders(&req, headers);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().Is(platform::kInvalidArgument));
    EXPECT_TRUE(req.headers.empty());
  }
}

TEST(BuildHTTPClientTest, KeepsAGivenClientOrMakesOneWithTheTimeout) {
  platform::http::ClientOptions options;
  options.user_agent = "given";
  platform::http::Client given(options);
  EXPECT_EQ(BuildHTTPClient(given, std::chrono::seconds(5)).options().user_agent, "given");
  EXPECT_EQ(BuildHTTPClient(std::nullopt, std::chrono::seconds(5)).options().timeout, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kelvar::tool
