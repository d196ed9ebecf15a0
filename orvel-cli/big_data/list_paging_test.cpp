/*
 * Tests ParseListItems' id rules and FetchAllPages' stopping points, merging and errors. A fake
 * endpoint answers by page number and records each request. Page(first, count) builds count
 * objects with consecutive ids, so whether a page is full (100 items) or short decides where the
 * walk ends.
 */
#include "orvel-cli/big_data/list_paging.h"

#include <gtest/gtest.h>

#include "platform/json/raw_index.h"

namespace orvel::big_data {

using platform::json::RawIndex;
namespace {

// E.g. Page(1, 100) gives ids 1 through 100, a full page.
std::string Page(int first_id, int count) {
  std::string page = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) page += ',';
    page += "{\"id\":" + std::to_string(first_id + i) + ",\"name\":\"n\"}";
  }
  return page + "]";
}

// A list endpoint answering from `pages` (page number -> body) and counting
// the calls.
struct FakeList {
  // Maps a page number to its body; requests keeps each request in call order for counting and
  // inspection.
  std::function<std::string(int page)> pages;
  std::vector<ListRequest> requests;

  ListFetcher Fetcher() {
    // The fetcher captures this, so the FakeList must outlive every call made through it.
    return [this](const platform::cancel::Context&, const ListRequest& r) -> platform::Result<std::string> {
      requests.push_back(r);
      return pages(r.paging.page);
    };
  }
};

// Unparsable text counts as 0, so a broken merged array fails the size checks.
size_t Count(const std::string& array) {
  auto tree = RawIndex::Parse(array);
  return tree.ok() ? tree->Count(RawIndex::kRoot) : 0;
}

TEST(ParseListItemsTest, IdsAsLiteralTextAndDroppedItems) {
  auto items = ParseListItems(
      R"([{"id":7,"v":1},{"id":"8"},{"id":"x"},{"id":""},{"id":null},{"v":2},5,"s",{"id":7,"v":3},{"ID":9}])");
  ASSERT_TRUE(items.ok()) << items.error().text();
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].id, "7");
  EXPECT_EQ((*items)[0].raw, R"({"id":7,"v":3})");  // the later duplicate wins
  EXPECT_EQ((*items)[1].id, "8");
  EXPECT_EQ((*items)[2].id, "9");

  auto null_page = ParseListItems("null");
  ASSERT_TRUE(null_page.ok());
  EXPECT_TRUE(null_page->empty());

  auto object = ParseListItems(R"({"id":1})");
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().text(), "[NET_API_ERROR] 解析列表响应失败: json: cannot unmarshal object into array");
  EXPECT_EQ(ParseListItems("[").error().text(), "[NET_API_ERROR] 解析列表响应失败: unexpected end of JSON input");
}

TEST(FetchAllPagesTest, StopsWhereTheWalkEnds) {
  // Cases: the same ids on every page stop the walk at page 2; ids p*1000 never repeat, so the
  // 200-page cap gives 20,000 items; a 99-item or empty second page ends the walk; a null page or
  // a page with no ids ends it after one call.
  const struct {
    const char* name;
    std::function<std::string(int)> pages;
    size_t calls;
    size_t items;
  } cases[] = {
      {"no new ids on page 2", [](int) { return Page(1, 100); }, 2, 100},
      {"new ids on every page", [](int p) { return Page(p * 1000, 100); }, 200, 20000},
      {"short page is the last", [](int p) { return p == 1 ? Page(1, 100) : Page(500, 99); }, 2, 199},
      {"empty page", [](int p) { return p == 1 ? Page(1, 100) : std::string("[]"); }, 2, 100},
      {"null page", [](int) { return std::string("null"); }, 1, 0},
      {"no ids at all", [](int) { return std::string(R"([{"name":"a"},{"name":"b"}])"); }, 1, 0},
  };
  for (const auto& c : cases) {
    FakeList list{c.pages, {}};
    auto merged = FetchAllPages(platform::cancel::Context(), list.Fetcher(), ListRequest{.permission = 3});
    ASSERT_TRUE(merged.ok()) << c.name;
    EXPECT_EQ(list.requests.size(), c.calls) << c.name;
    EXPECT_EQ(merged->count, c.items) << c.name;
    EXPECT_EQ(Count(merged->json), c.items) << c.name;
    if (c.items == 0) {
      EXPECT_EQ(merged->json, "[]") << c.name;
    }
  }
}

TEST(FetchAllPagesTest, RequestsCarryTheTemplateAndPaging) {
  FakeList list{[](int) { return std::string("[]"); }, {}};
  // The template's fields arrive unchanged while paging is set to page 1, size 100; "[]" ends the
  // walk after one call.
  ASSERT_TRUE(FetchAllPages({}, list.Fetcher(), ListRequest{.permission = 3, .owner_filter = 2, .chart_type = 6}).ok());
  ASSERT_EQ(list.requests.size(), 1u);
  EXPECT_EQ(list.requests[0].chart_type, 6);
  EXPECT_EQ(list.requests[0].paging.page, 1);
  EXPECT_EQ(list.requests[0].paging.size, 100);
}

TEST(FetchAllPagesTest, FirstItemOfAnIdWinsAndItemsAreMadeCompact) {
  std::string page1 = "[";
  for (int i = 0; i < 100; ++i) page1 += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
  // Replaces the first element, {"id":0} (8 characters), with a spaced version holding HTML
  // characters and a 20-digit number.
  page1.replace(1, 8, R"({ "id" : 0 , "t" : "<a & b>", "big": 12345678901234567890 })");
  page1 += "]";
  // Page 1 is full, so page 2 is fetched; its id "0" has the same text as 0, so it is a duplicate,
  // nothing is added and the walk ends.
  FakeList list{[&](int p) { return p == 1 ? page1 : std::string(R"([{"id":"0","t":"later"}])"); }, {}};
  auto merged = FetchAllPages({}, list.Fetcher(), {});
  ASSERT_TRUE(merged.ok()) << merged.error().text();
  EXPECT_EQ(merged->count, 100u);
  // The spaces are removed, <, & and > are escaped, and the large number keeps its digits.
  EXPECT_EQ(merged->json.rfind(R"([{"id":0,"t":"\u003ca \u0026 b\u003e","big":12345678901234567890},{"id":1})", 0), 0u)
      << merged->json.substr(0, 120);
  EXPECT_EQ(merged->json.find("later"), std::string::npos);
}

TEST(FetchAllPagesTest, ErrorsEndTheWalk) {
  ListFetcher fetch = [](const platform::cancel::Context&, const ListRequest&) -> platform::Result<std::string> {
    // The fetcher's error is returned unchanged.
    return platform::Error("[NET_TIMEOUT] request failed");
  };
  auto merged = FetchAllPages({}, fetch, {});
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error().text(), "[NET_TIMEOUT] request failed");

  // A parse failure on page 2 fails the whole walk, and the items from page 1 are not returned.
  FakeList broken{[](int p) { return p == 1 ? Page(1, 100) : std::string("{"); }, {}};
  auto parse = FetchAllPages({}, broken.Fetcher(), {});
  ASSERT_FALSE(parse.ok());
  EXPECT_EQ(parse.error().text(), "[NET_API_ERROR] 解析列表响应失败: unexpected end of JSON input");
}

}  // namespace
}  // namespace orvel::big_data
