// -----------------------------------------------------------------------------
// File: format.h
// -----------------------------------------------------------------------------
//
// What the `doc` commands print: each answer decoded and reduced to what a
// reader (or a coding agent) needs, as JSON indented by two spaces with a
// final line feed, or as Markdown-friendly text blocks; and the title search
// over the whole document tree.
//
// Example:
//
//   auto text = doc_center::FormatInfoOutput(body, /*markdown=*/true);
//   if (!text.ok()) return text.error();
//   out << *text;
//
// Pure functions; thread-safe.

#ifndef ORVEL_CLI_DOC_CENTER_FORMAT_H_
#define ORVEL_CLI_DOC_CENTER_FORMAT_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace orvel::doc_center {

// One document: JSON {request_id, message, code, data: {info: {uuid, name,
// type, abstract, path?, content, markdown_content, text_content}}}, or the
// blocks uuid, abstract, name and the best content (Markdown, else text,
// else the plain content).
platform::Result<std::string> FormatInfoOutput(std::string_view body, bool markdown);

// One page of the tree, every node reduced to uuid, name, desc and child.
platform::Result<std::string> FormatListTreeOutput(std::string_view body);

// Search hits: JSON [{content, article_id, score, fields?}] or text blocks
// (article_id, score, visible fields, content); fields named "type" or
// "original_content" are not shown.
platform::Result<std::string> FormatHelpCenterSearchOutput(std::string_view data, bool markdown);

// Leaves of `items` (folders with children never match themselves) whose
// title contains `keyword` regardless of case: {keyword, total, items:
// [{uuid, name, path?, desc?, data_type}]} with at most `limit` items.
// Errors: [INP_MISSING] "keyword 必填", [INP_INVALID] "limit 必须在 1 到 1000 之间".
platform::Result<nlohmann::ordered_json> SearchTreeTitles(const nlohmann::json& items, std::string_view keyword,
                                                          int limit);

// JSON indented by two spaces, "<", ">", "&" escaped, one final line feed.
std::string MarshalPretty(const nlohmann::ordered_json& value);

}  // namespace orvel::doc_center

#endif  // ORVEL_CLI_DOC_CENTER_FORMAT_H_
