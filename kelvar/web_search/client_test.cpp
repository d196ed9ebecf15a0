/*
 * Tests the web search client against a FakeHttpServer. Responses are queued per method and path,
 * and the requests the server received are read back to check bodies and headers. The cases cover
 * Create's normalisation, the bodies of search and scrape, the decoding of answers, the exact
 * error texts, and that the bearer key never follows a redirect to another origin.
 */
#include "kelvar/web_search/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/testing/fake_http_server.h"

namespace kelvar::web_search {
namespace {

using nlohmann::json;
using platform::testing::FakeResponse;
using ::testing::StartsWith;

class WebSearchClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Client> Make(const std::string& base) {
    // The spaces around the key are trimmed, so every request carries "Bearer key-1". On a failed
    // Create the test is marked failed and nullptr is returned.
    auto client = Client::Create(" key-1 ", base, std::nullopt, {});
    EXPECT_TRUE(client.ok());
    return client.ok() ? *client : nullptr;
  }

  platform::testing::FakeHttpServer service_;
  const platform::cancel::Context ctx_ = platform::cancel::Background();
};

TEST_F(WebSearchClientTest, CreateNeedsAKeyAndNormalisesTheBase) {
  EXPECT_EQ(Client::Create("  ", "", std::nullopt, {}).error().text(), "firecrawl api key is required");
  // A blank base falls back to kDefaultBaseUrl, and trailing slashes are removed after trimming.
  EXPECT_EQ((*Client::Create("k", " ", std::nullopt, {}))->base_url(), kDefaultBaseUrl);
  EXPECT_EQ((*Client::Create("k", " http://h/api/// ", std::nullopt, {}))->base_url(), "http://h/api");
}

TEST_F(WebSearchClientTest, SearchPostsQueryAndLimitAndReadsTheResults) {
  // The first answer has a member the client ignores and an item with only a title; the second has
  // data without web.
  service_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{"web":[
      {"title":"A","url":"https://a","description":"da","markdown":"ma","extra":1},
      {"title":"B"}]}})"));
  service_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{}})"));
  // The trailing "//" must be dropped for the request to reach /v2/search.
  auto client = Make(service_.base_url() + "//");

  auto hits = client->Search(ctx_, "rain <today>", 3);
  ASSERT_TRUE(hits.ok()) << hits.error().text();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].title, "A");
  EXPECT_EQ((*hits)[0].url, "https://a");
  EXPECT_EQ((*hits)[0].description, "da");
  EXPECT_EQ((*hits)[0].markdown, "ma");
  EXPECT_EQ((*hits)[1].title, "B");
  EXPECT_EQ((*hits)[1].url, "");

  auto request = service_.request(0);
  EXPECT_EQ(request.body, R"({"limit":3,"query":"rain \u003ctoday\u003e"})");
  EXPECT_EQ(request.Header("Authorization"), "Bearer key-1");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");

  // Limit 0 sends the default 5, and data without web gives an empty list.
  auto none = client->Search(ctx_, "q", 0);
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(service_.request(1).body, R"({"limit":5,"query":"q"})");
}

TEST_F(WebSearchClientTest, ScrapeAsksForMainContentMarkdown) {
  service_.Enqueue("POST", "/v2/scrape", FakeResponse::Json(R"({"success":true,"data":{"markdown":"# Hi",
      "metadata":{"title":"Hi page","url":"https://x/final"}}})"));
  auto page = Make(service_.base_url())->Scrape(ctx_, "https://x/");
  ASSERT_TRUE(page.ok()) << page.error().text();
  EXPECT_EQ(page->markdown, "# Hi");
  EXPECT_EQ(page->title, "Hi page");
  EXPECT_EQ(page->url, "https://x/final");
  EXPECT_EQ(service_.request(0).body, R"({"formats":["markdown"],"onlyMainContent":true,"url":"https://x/"})");
}

TEST_F(WebSearchClientTest, Failures) {
  // Each case answers one search and one scrape. A 401 is quoted with its body, an unsuccessful
  // answer without error text keeps the trailing space, and a mistyped success fails decoding
  // before the success check.
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string search_error;
    std::string scrape_error;
  } cases[] = {
      {"status", FakeResponse::Json(R"({"error":"Unauthorized"})", 401),
       R"(firecrawl: http 401: {"error":"Unauthorized"})", R"(firecrawl: http 401: {"error":"Unauthorized"})"},
      {"unsuccessful without text", FakeResponse::Json(R"({"success":false})"),
       "firecrawl search failed: ", "firecrawl scrape failed: "},
      {"unsuccessful with text", FakeResponse::Json(R"({"error":"  quota  "})"), "firecrawl search failed: quota",
       "firecrawl scrape failed: quota"},
      {"wrong member type", FakeResponse::Json(R"({"success":"yes"})"),
       "firecrawl search: decode error: json: cannot unmarshal string into field success of type bool",
       "firecrawl scrape: decode error: json: cannot unmarshal string into field success of type bool"},
  };
  auto client = Make(service_.base_url());
  for (const Case& c : cases) {
    service_.Enqueue("POST", "/v2/search", c.answer);
    service_.Enqueue("POST", "/v2/scrape", c.answer);
    EXPECT_EQ(client->Search(ctx_, "q", 1).error().text(), c.search_error) << c.name;
    EXPECT_EQ(client->Scrape(ctx_, "u").error().text(), c.scrape_error) << c.name;
  }
  // A body that is not JSON fails at parsing; the cause comes from the JSON parser, so only the
  // prefix is checked.
  service_.Enqueue("POST", "/v2/search", FakeResponse::Text("<html>"));
  EXPECT_THAT(client->Search(ctx_, "q", 1).error().text(), StartsWith("firecrawl search: decode error: "));

  // A context cancelled before the call makes the transport fail, and the error text must not
  // contain the key.
  auto [cancelled, cancel] = platform::cancel::WithCancel(ctx_);
  cancel();
  std::string error = client->Search(cancelled, "q", 1).error().text();
  EXPECT_THAT(error, StartsWith("firecrawl: http error: "));
  EXPECT_EQ(error.find("key-1"), std::string::npos) << error;
}

// A service that sends the request on to another origin (here: the same
// host, another port) gets the search or the page from there, but the key
// stays with the service it was given for.
TEST_F(WebSearchClientTest, RedirectsTakeTheKeyToNoOtherOrigin) {
  // A second server on another port counts as another origin.
  platform::testing::FakeHttpServer other;
  other.Respond("*", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{"web":[{"title":"T"}]}})"));
  other.Respond("*", "/v2/scrape", FakeResponse::Json(R"({"success":true,"data":{"markdown":"page"}})"));
  auto client = Make(service_.base_url());
  // For each redirect code, both search and scrape follow the redirect and get their answer from
  // the other server.
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    service_.Enqueue("POST", "/v2/search", FakeResponse::Redirect(other.Url("/v2/search"), code));
    service_.Enqueue("POST", "/v2/scrape", FakeResponse::Redirect(other.Url("/v2/scrape"), code));
    const size_t before = other.request_count();
    auto hits = client->Search(ctx_, "q", 1);
    ASSERT_TRUE(hits.ok()) << hits.error().text();
    EXPECT_EQ(hits->at(0).title, "T");
    auto page = client->Scrape(ctx_, "https://x/");
    ASSERT_TRUE(page.ok()) << page.error().text();
    EXPECT_EQ(page->markdown, "page");
    // Exactly one request per call reached the other server, and none of them carried an
    // Authorization header.
    ASSERT_EQ(other.request_count(), before + 2);
    for (size_t i = before; i < before + 2; ++i) EXPECT_FALSE(other.request(i).headers.Has("Authorization")) << i;
  }
  // The original service saw the key on every request it received.
  for (const auto& request : service_.requests()) EXPECT_EQ(request.Header("Authorization"), "Bearer key-1");
}

}  // namespace
}  // namespace kelvar::web_search
