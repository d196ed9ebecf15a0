/*
 * Parses one list page into items keyed by id, then walks the paged endpoint and merges the pages
 * into one compact JSON array. ParseListItems dedupes within a page, where a later item replaces
 * an earlier one. FetchAllPages dedupes across pages, where the first page's item is kept. The
 * walk stops on an error, an empty page, a page that adds nothing, a short page, or the page cap.
 */
#include "orvel-cli/big_data/list_paging.h"

#include <optional>
#include <unordered_map>

#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"
#include "platform/json/raw_index.h"

namespace orvel::big_data {

using platform::json::RawIndex;
using platform::json::RawKind;
namespace {

// The `id` member, found as a record's member.
std::optional<uint32_t> IdMember(const RawIndex& tree, uint32_t item) {
  // With the record match, a member named "ID" is found too.
  return tree.Member(item, "id", platform::json::Match::kRecord);
}

// The id's literal text, or "" when the item has no usable id.
std::string IdText(const RawIndex& tree, uint32_t item) {
  if (tree.Kind(item) != RawKind::kObject) return "";
  auto id = IdMember(tree, item);
  if (!id.has_value()) return "";
  // A numeric id keeps its raw text, so the number 7 and the string "7" collide, and large ids
  // keep every digit.
  if (tree.Kind(*id) == RawKind::kNumber) return std::string(tree.Raw(*id));
  if (tree.Kind(*id) == RawKind::kString) {
    std::string text = tree.String(*id);
    // A string id counts only when its text is a JSON number; "x" and "" give no id, so the item
    // is dropped.
    return platform::json::IsNumber(text) ? text : "";
  }
  return "";
}

}  // namespace

platform::Result<std::vector<ListItem>> ParseListItems(std::string_view page) {
  auto tree = RawIndex::Parse(page);
  if (!tree.ok()) return errcode::Make(errcode::kNetApiError, "解析列表响应失败", tree.error());
  std::vector<ListItem> items;
  const RawKind kind = tree->Kind(RawIndex::kRoot);
  if (kind == RawKind::kNull) return items;
  if (kind != RawKind::kArray) {
    // The error names the kind found, e.g. an object gives "cannot unmarshal object into array".
    const char* name = kind == RawKind::kObject   ? "object"
                       : kind == RawKind::kString ? "string"
                       : kind == RawKind::kNumber ? "number"
                                                  : "bool";
    return errcode::Make(errcode::kNetApiError, "解析列表响应失败", platform::json::CannotUnmarshal(name, "array"));
  }
  std::unordered_map<std::string, size_t> index;
  uint32_t element = tree->FirstChild(RawIndex::kRoot);
  for (uint32_t k = 0; k < tree->Count(RawIndex::kRoot); ++k, element = tree->Next(element)) {
    std::string id = IdText(*tree, element);
    if (id.empty()) continue;
    // The map keeps the position of an id's first appearance, so a repeat replaces the raw text in
    // place: ids 7, 8, 7 give [7 with the third item's raw, 8].
    auto [it, fresh] = index.emplace(id, items.size());
    std::string raw(tree->Raw(element));
    if (fresh) {
      items.push_back({std::move(id), std::move(raw)});
    } else {
      items[it->second].raw = std::move(raw);
    }
  }
  return items;
}

platform::Result<MergedList> FetchAllPages(const platform::cancel::Context& ctx, const ListFetcher& fetch,
                                           ListRequest request) {
  std::unordered_map<std::string, bool> merged_ids;
  std::vector<std::string> merged;
  // Pages are numbered from 1; at most 200 requests are made.
  for (int32_t page = 1; page <= kListMaxPages; ++page) {
    request.paging = PagingParam{.page = page, .size = kListPageSize};
    auto raw = fetch(ctx, request);
    if (!raw.ok()) return raw.error();
    auto items = ParseListItems(*raw);
    if (!items.ok()) return items.error();
    if (items->empty()) break;
    size_t added = 0;
    for (ListItem& item : *items) {
      // An id already merged from an earlier page is skipped, so the first page's item wins.
      if (!merged_ids.emplace(item.id, true).second) continue;
      merged.push_back(std::move(item.raw));
      ++added;
    }
    // A page that adds no new ids stops the walk (e.g. a server that returns the same page every
    // time); a page under 100 items is the last one.
    if (added == 0 || items->size() < static_cast<size_t>(kListPageSize)) break;
  }
  MergedList out;
  out.count = merged.size();
  out.json = "[";
  for (size_t i = 0; i < merged.size(); ++i) {
    // Each item is compacted with HTML escaping, and any failure ends the merge.
    auto compact = platform::json::Compact(merged[i], /*escape_html=*/true);
    if (!compact.ok()) return platform::Wrap("合并列表失败", compact.error());
    if (i > 0) out.json += ',';
    out.json += *compact;
  }
  out.json += ']';
  return out;
}

}  // namespace orvel::big_data
