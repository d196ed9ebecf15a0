// -----------------------------------------------------------------------------
// File: tools.h
// -----------------------------------------------------------------------------
//
// The two web tools of a step and the texts they give the model. Errors begin
// with the fixed words "web_search: " and "web_fetch: " whatever names the
// tools are registered under, so the model always sees which service failed.
//
// Example:
//
//   for (tool::DefinitionPtr def : MakeTools(WithDefaults(cfg), client)) registry.Replace(def);
//   FormatSearchResults("go", hits);   // "Web search results for \"go\":\n\n1. ..."
//
// Definitions are immutable and may be invoked from several tool tasks at once.

#ifndef KELVAR_MIDDLEWARE_WEB_TOOL_TOOLS_H_
#define KELVAR_MIDDLEWARE_WEB_TOOL_TOOLS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/web_tool/config.h"
#include "kelvar/tool/args.h"
#include "kelvar/tool/definition.h"
#include "kelvar/web_search/client.h"
#include "platform/text/known_secrets.h"

namespace kelvar::middleware::web_tool {

// Bytes of page text shown per search result.
inline constexpr size_t kSnippetBytes = 500;

struct SearchArgs {
  std::string query;
  int64_t limit = 0;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Query", &SearchArgs::query, {.json = "query", .description = "Search query.", .required = true}),
        Field("Limit", &SearchArgs::limit, {.json = "limit", .description = "Max number of results to return."}));
  }
};

struct FetchArgs {
  std::string url;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("URL", &FetchArgs::url, {.json = "url", .description = "The URL to fetch.", .required = true}));
  }
};

// The search tool, then the fetch tool, under the names and descriptions of
// `cfg` (defaults applied). A null `client` makes every call answer
// "<web_search|web_fetch>: firecrawl client is not configured".
std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg, std::shared_ptr<const web_search::Client> client);

// "No web results found for <query quoted>." without results; otherwise a
// header line, a blank line and one numbered block per result (title, URL as
// received, description, snippet of the page text cut at kSnippetBytes
// bytes, after the values of `secrets` (if any) are masked in it), blocks
// apart by a blank line, surrounding white space removed.
std::string FormatSearchResults(std::string_view query, const std::vector<web_search::SearchResult>& results,
                                const platform::text::KnownSecrets* secrets = nullptr);

// "# <title>\n\nURL: <url>\n\n<markdown>", each part only when not blank,
// surrounding white space removed.
std::string FormatPage(const web_search::ScrapeResult& page);

}  // namespace kelvar::middleware::web_tool

#endif  // KELVAR_MIDDLEWARE_WEB_TOOL_TOOLS_H_
