/*
 * Builds the search and fetch tool definitions and the text they return. MakeTools packs the
 * config and client into one shared Scope that both definitions' closures hold. Each call runs
 * through Define's lambda to InvokeSearch or InvokeFetch. These check the client and the trimmed
 * argument, call the service, and pass its answer to FormatSearchResults or FormatPage. Every
 * failure in these steps is put in the result's error field, under a fixed "web_search: " or
 * "web_fetch: " prefix.
 */
#include "kelvar/middleware/web_tool/tools.h"

#include <algorithm>
#include <utility>

#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/result.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::web_tool {
namespace {

using platform::Result;
using platform::text::TrimSpace;

// Held through a shared pointer by both definitions, so the config and client live as long as
// either tool does.
struct Scope {
  Config config;
  std::shared_ptr<const web_search::Client> client;
};
using ScopePtr = std::shared_ptr<const Scope>;

// The page text trimmed, masked and cut at kSnippetBytes bytes (not
// characters: the service's pages are shown as a preview only). The mask
// comes first: a cut through a secret leaves a start that no mask finds.
std::string Snippet(std::string_view markdown, const platform::text::KnownSecrets* secrets) {
  std::string masked;
  if (secrets != nullptr && !secrets->empty()) markdown = masked = secrets->Mask(markdown);
  std::string_view text = TrimSpace(markdown);
  if (text.size() <= kSnippetBytes) return std::string(text);
  return std::string(text.substr(0, kSnippetBytes)) + "\n...[truncated]";
}

core::ToolResult InvokeSearch(const Scope& scope, const platform::cancel::Context& ctx, const tool::Request& request,
                              const SearchArgs& args) {
  core::ToolResult result = tool::MakeResult(&request, scope.config.search_tool_name);
  if (scope.client == nullptr) {
    result.error = "web_search: firecrawl client is not configured";
    return result;
  }
  std::string_view query = TrimSpace(args.query);
  if (query.empty()) {
    result.error = "web_search: query is required";
    return result;
  }
  // A missing, zero or negative limit takes the default, and then any value is capped. With the
  // test's defaults, no limit and 0 send 5, 3 sends 3, and 50 sends 10.
  int64_t limit = args.limit < 1 ? scope.config.default_search_limit : args.limit;
  limit = std::min(limit, scope.config.max_search_limit);
  // The trimmed query is what the service receives, so "  cats " is sent as "cats".
  auto hits = scope.client->Search(ctx, query, limit);
  if (!hits.ok()) {
    result.error = "web_search: " + hits.error().text();
    return result;
  }
  // Only search snippets pass through the configured output secrets, when any are set.
  result.result = FormatSearchResults(query, *hits, scope.config.output_secrets.get());
  return result;
}

core::ToolResult InvokeFetch(const Scope& scope, const platform::cancel::Context& ctx, const tool::Request& request,
                             const FetchArgs& args) {
  core::ToolResult result = tool::MakeResult(&request, scope.config.fetch_tool_name);
  if (scope.client == nullptr) {
    result.error = "web_fetch: firecrawl client is not configured";
    return result;
  }
  std::string_view url = TrimSpace(args.url);
  if (url.empty()) {
    result.error = "web_fetch: url is required";
    return result;
  }
  auto page = scope.client->Scrape(ctx, url);
  if (!page.ok()) {
    result.error = "web_fetch: " + page.error().text();
    return result;
  }
  result.result = FormatPage(*page);
  return result;
}

template <typename Args>
tool::DefinitionPtr Define(const ScopePtr& scope, const std::string& name, const std::string& description,
                           core::ToolResult (*invoke)(const Scope&, const platform::cancel::Context&,
                                                      const tool::Request&, const Args&)) {
  // The lambda copies the scope pointer, which keeps the Scope alive. It wraps invoke's ToolResult
  // as a successful Result, so invoke's failures travel only in ToolResult::error.
  return tool::DefinitionOrDie<Args>(
      name, description,
      [scope, invoke](const platform::cancel::Context& ctx, const tool::Request& request,
                      const Args& args) -> Result<core::ToolResult> { return invoke(*scope, ctx, request, args); });
}

}  // namespace

std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg, std::shared_ptr<const web_search::Client> client) {
  auto scope = std::make_shared<const Scope>(Scope{.config = cfg, .client = std::move(client)});
  const Config& c = scope->config;
  // The order here is the order the registry lists the tools: search first, then fetch.
  return {Define<SearchArgs>(scope, c.search_tool_name, c.search_description, &InvokeSearch),
          Define<FetchArgs>(scope, c.fetch_tool_name, c.fetch_description, &InvokeFetch)};
}

std::string FormatSearchResults(std::string_view query, const std::vector<web_search::SearchResult>& results,
                                const platform::text::KnownSecrets* secrets) {
  // Quote escapes inner quotes, so the query say "hi" appears as "say \"hi\"".
  if (results.empty()) return "No web results found for " + platform::text::Quote(query) + ".";
  std::string out = "Web search results for " + platform::text::Quote(query) + ":\n\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const web_search::SearchResult& hit = results[i];
    out += std::to_string(i + 1) + ". " + std::string(TrimSpace(hit.title)) + "\n";
    // The URL goes out as received: the model may need it byte for byte.
    if (!TrimSpace(hit.url).empty()) out += hit.url + "\n";
    if (std::string_view description = TrimSpace(hit.description); !description.empty()) {
      out += std::string(description) + "\n";
    }
    // A blank page text leaves out the "Snippet:" line for that hit entirely.
    if (std::string snippet = Snippet(hit.markdown, secrets); !snippet.empty()) out += "Snippet:\n" + snippet + "\n";
    out += "\n";
  }
  // The final trim drops the blank line that follows the last block.
  return std::string(TrimSpace(out));
}

std::string FormatPage(const web_search::ScrapeResult& page) {
  std::string out;
  if (std::string_view title = TrimSpace(page.title); !title.empty()) out += "# " + std::string(title) + "\n\n";
  if (std::string_view url = TrimSpace(page.url); !url.empty()) out += "URL: " + std::string(url) + "\n\n";
  // Each part is trimmed, and the whole is trimmed again. A page with only markdown therefore
  // starts at its text, with no blank lines.
  out += TrimSpace(page.markdown);
  return std::string(TrimSpace(out));
}

}  // namespace kelvar::middleware::web_tool
