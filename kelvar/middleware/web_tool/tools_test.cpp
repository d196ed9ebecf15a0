/*
 * Tests the web tools end to end. WebToolTest builds the middleware against a fake HTTP server,
 * registers its tools in a fresh memory registry, and invokes them by name with raw JSON
 * arguments. The formatting functions are also checked directly. Configure must run before Call,
 * because Call looks the tools up in registry_.
 */
#include "kelvar/middleware/web_tool/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelvar/middleware/web_tool/middleware.h"
#include "kelvar/tool/registry.h"
#include "platform/testing/fake_http_server.h"

namespace kelvar::middleware::web_tool {
namespace {

using nlohmann::json;
using platform::testing::FakeResponse;
using ::testing::ElementsAre;

class WebToolTest : public ::testing::Test {
 protected:
  // An ASSERT in a void helper only returns from the helper, so callers wrap Configure in
  // ASSERT_NO_FATAL_FAILURE to stop the test.
  void Configure(Config cfg) {
    auto mw = Middleware::Create(std::move(cfg));
    ASSERT_TRUE(mw.ok()) << mw.error().text();
    registry_ = tool::MakeRegistry();
    runtime::StepContext step;
    ASSERT_TRUE((*mw)->ConfigureTools(platform::cancel::Background(), step, *registry_).ok());
  }
  // A non-blank key and the fake server's address, so a real client is made and every request
  // reaches service_.
  void Configure() { Configure({.api_key = "k", .base_url = service_.base_url()}); }

  // When the tool is missing or Invoke fails, it records a failure and returns an empty
  // ToolResult. The later expectations then fail instead of the test crashing.
  core::ToolResult Call(std::string_view name, std::string_view args_json) {
    tool::DefinitionPtr def = registry_->Lookup(name);
    if (def == nullptr) {
      ADD_FAILURE() << "no tool " << name;
      return {};
    }
    tool::Request request(core::ToolCall{.id = "c1", .name = std::string(name), .args_json = std::string(args_json)},
                          nullptr, nullptr, nullptr, 1, nullptr);
    auto result = def->Invoke(platform::cancel::Background(), &request);
    if (!result.ok()) {
      ADD_FAILURE() << result.error().text();
      return {};
    }
    return *result;
  }

  platform::testing::FakeHttpServer service_;
  std::unique_ptr<tool::MemoryRegistry> registry_;
};

TEST_F(WebToolTest, RegistersBothToolsWithTheirSchemas) {
  ASSERT_NO_FATAL_FAILURE(Configure());
  // ElementsAre checks the exact order, search before fetch, as MakeTools builds them.
  EXPECT_THAT(registry_->Names(), ElementsAre("web_search", "web_fetch"));
  EXPECT_EQ(registry_->Lookup("web_search")->Parameters(),
            json({{"type", "object"},
                  {"properties",
                   {{"query", {{"type", "string"}, {"description", "Search query."}}},
                    {"limit", {{"type", "integer"}, {"description", "Max number of results to return."}}}}},
                  {"required", {"query"}}}));
  EXPECT_EQ(registry_->Lookup("web_fetch")->Description(),
            "Fetch and extract readable content from a URL, returned as markdown. Prefer web_search when you don't "
            "know the exact URL.");
}

TEST_F(WebToolTest, LimitIsDefaultedAndCapped) {
  // Respond gives the same empty answer to every search, so each case yields the no-results text.
  service_.Respond("POST", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{"web":[]}})"));
  ASSERT_NO_FATAL_FAILURE(Configure());
  struct Case {
    std::string args;
    int64_t sent;
  } cases[] = {{R"({"query":"q"})", 5},
               {R"({"query":"q","limit":0})", 5},
               {R"({"query":"q","limit":3})", 3},
               {R"({"query":"q","limit":50})", 10}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Call("web_search", cases[i].args).result, R"(No web results found for "q".)");
    // request(i) is the i-th request the server saw, so each case's limit is read from its own
    // body.
    EXPECT_EQ(json::parse(service_.request(i).body)["limit"], cases[i].sent) << cases[i].args;
  }
}

TEST_F(WebToolTest, SearchResultsText) {
  // Exactly 500 bytes equals kSnippetBytes and is kept whole. 501 bytes is cut after byte 500 and
  // gets the truncation marker.
  const std::string exact(500, 'e');
  const std::string longer = std::string(500, 'l') + "L";
  std::vector<web_search::SearchResult> hits = {
      {.title = " First ", .description = " about ", .url = " https://a/ ", .markdown = "  " + longer + "  "},
      {.title = "", .description = "", .url = "   ", .markdown = exact},
      {.title = "Bare"},
  };
  EXPECT_EQ(FormatSearchResults("go lang", hits),
            "Web search results for \"go lang\":\n\n"
            "1. First\n https://a/ \nabout\nSnippet:\n" +
                std::string(500, 'l') +
                "\n...[truncated]\n\n"
                "2. \nSnippet:\n" +
                exact +
                "\n\n"
                "3. Bare");
  EXPECT_EQ(FormatSearchResults("say \"hi\"", {}), R"(No web results found for "say \"hi\"".)");
}

// A page that quotes a key where the snippet is cut shows it masked, not its
// first bytes: the mask comes before the cut.
TEST_F(WebToolTest, SnippetIsMaskedBeforeItIsCut) {
  platform::text::KnownSecrets secrets("***", 8);
  secrets.Add("fc-snippet/key-8642");
  const std::vector<web_search::SearchResult> hits = {
      {.title = "Leak", .markdown = std::string(490, 'p') + "fc-snippet/key-8642" + std::string(600, 'q')}};
  EXPECT_EQ(FormatSearchResults("k", hits, &secrets), "Web search results for \"k\":\n\n1. Leak\nSnippet:\n" +
                                                          std::string(490, 'p') + "***" + std::string(7, 'q') +
                                                          "\n...[truncated]");
}

TEST_F(WebToolTest, FetchedPageText) {
  EXPECT_EQ(FormatPage({.markdown = "\n body \n"}), "body");
  EXPECT_EQ(FormatPage({.markdown = "body", .title = " T ", .url = " https://x/ "}), "# T\n\nURL: https://x/\n\nbody");
}

TEST_F(WebToolTest, ToolsAnswerThroughTheService) {
  // Enqueue queues answers in order. The three search answers serve, in turn, the three searches
  // that reach the service.
  service_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"success":true,"data":{"web":[
      {"title":"A","url":"https://a","description":"d","markdown":"m"}]}})"));
  service_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"error":"bad key"})", 401));
  service_.Enqueue("POST", "/v2/search", FakeResponse::Json(R"({"success":false})"));
  service_.Enqueue("POST", "/v2/scrape", FakeResponse::Json(R"({"success":true,"data":{"markdown":"# Page"}})"));
  ASSERT_NO_FATAL_FAILURE(
      Configure({.api_key = "k", .base_url = service_.base_url() + "/", .search_tool_name = "find"}));

  core::ToolResult found = Call("find", R"({"query":"  cats "})");
  EXPECT_EQ(found.result, "Web search results for \"cats\":\n\n1. A\nhttps://a\nd\nSnippet:\nm");
  EXPECT_EQ(found.name, "find");
  EXPECT_EQ(json::parse(service_.request(0).body)["query"], "cats");
  // Under the name "find" the error still starts with "web_search: ", followed by the client's own
  // error text.
  EXPECT_EQ(Call("find", R"({"query":"x"})").error, R"(web_search: firecrawl: http 401: {"error":"bad key"})");
  EXPECT_EQ(Call("find", R"({"query":"x"})").error, "web_search: firecrawl search failed: ");
  // A blank query is refused before any request, so it uses none of the queued answers.
  EXPECT_EQ(Call("find", R"({"query":" "})").error, "web_search: query is required");
  EXPECT_EQ(Call("web_fetch", R"({"url":" https://x/ "})").result, "# Page");
  EXPECT_EQ(json::parse(service_.request(3).body)["url"], "https://x/");
  EXPECT_EQ(Call("web_fetch", R"({"url":""})").error, "web_fetch: url is required");
  // Argument errors are prefixed with the registered name. For fetch that name matches the fixed
  // prefix; for search it is "find".
  EXPECT_EQ(Call("web_fetch", "{}").error,
            R"(web_fetch: missing required argument "url"; the arguments are: url (required))");
  EXPECT_EQ(
      Call("find", R"({"q":"x"})").error,
      R"(find: unknown argument "q"; missing required argument "query"; the arguments are: query (required), limit)");
  // Four requests reach the server: three searches and one fetch. The blank-query, empty-url and
  // bad-argument calls never reach it.
  EXPECT_EQ(service_.request_count(), 4u);
}

TEST_F(WebToolTest, BlankKeyOffersToolsThatAreNotConfigured) {
  // No base URL is needed: with a blank key no client is made, so nothing is sent.
  ASSERT_NO_FATAL_FAILURE(Configure({.api_key = "   "}));
  EXPECT_THAT(registry_->Names(), ElementsAre("web_search", "web_fetch"));
  EXPECT_EQ(Call("web_search", R"({"query":"q"})").error, "web_search: firecrawl client is not configured");
  EXPECT_EQ(Call("web_fetch", R"({"url":"u"})").error, "web_fetch: firecrawl client is not configured");
}

}  // namespace
}  // namespace kelvar::middleware::web_tool
