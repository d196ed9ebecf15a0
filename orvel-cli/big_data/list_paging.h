// -----------------------------------------------------------------------------
// File: list_paging.h
// -----------------------------------------------------------------------------
//
// Gathers a whole dashboard or chart list of a project from the paged list
// endpoints: pages of 100 are fetched from page 1 on and merged by item id
// until a page brings nothing new, is short or empty, or page 200 is reached
// (so at most 20,000 items). Items are kept as the server wrote them, only
// made compact with the project's escapes.
//
// Example:
//
//   auto fetch = [&](const cancel::Context& c, const ListRequest& r) { return client.GetChartList(c, r); };
//   auto charts = FetchAllPages(ctx, fetch, {.permission = 3, .owner_filter = 2, .chart_type = 6});
//   if (!charts.ok()) return charts.error();   // the fetcher's error, or [NET_API_ERROR] 解析列表响应失败
//   charts->json;                               // "[{...},{...}]"

#ifndef ORVEL_CLI_BIG_DATA_LIST_PAGING_H_
#define ORVEL_CLI_BIG_DATA_LIST_PAGING_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/big_data/records.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::big_data {

inline constexpr int32_t kListPageSize = 100;
inline constexpr int32_t kListMaxPages = 200;

// One page's items by id: the id's literal text (the number 7 and the
// string "7" are both "7") and the item's raw JSON, in first-seen order; a
// repeated id keeps its later item.
struct ListItem {
  std::string id{};
  std::string raw{};
};

// Fails with [NET_API_ERROR] "解析列表响应失败: <cause>" unless `page` is a JSON
// array (or null, which gives no items). Elements that are not objects or
// lack a numeric id are dropped.
platform::Result<std::vector<ListItem>> ParseListItems(std::string_view page);

using ListFetcher = std::function<platform::Result<std::string>(const platform::cancel::Context&, const ListRequest&)>;

struct MergedList {
  std::string json{};  // one compact JSON array; "[]" when empty
  size_t count = 0;    // items in it
};

// The paging walk; `request` is the template (its paging is replaced).
platform::Result<MergedList> FetchAllPages(const platform::cancel::Context& ctx, const ListFetcher& fetch,
                                           ListRequest request);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_LIST_PAGING_H_
