// -----------------------------------------------------------------------------
// File: client.h
// -----------------------------------------------------------------------------
//
// Client of the outside web search and scrape service (the Firecrawl v2 HTTP
// API): search the web for a query, or fetch one page as Markdown. Every
// request is a JSON POST with the bearer key, bounded by the client's time
// limit and by the caller's context.
//
// Example:
//
//   auto client = web_search::Client::Create(key, "", std::nullopt, {});
//   if (!client.ok()) return client.error();           // "firecrawl api key is required"
//   auto hits = (*client)->Search(ctx, "weather berlin", 3);
//   for (const web_search::SearchResult& hit : *hits) ... hit.title, hit.url ...
//   auto page = (*client)->Scrape(ctx, "https://example.com/");
//
// Errors (each text kept exactly, the tools show them to the model):
//   "firecrawl: http error: <client error>"     transport, time-out, cancel
//   "firecrawl: read body: <client error>"      the answer broke off
//   "firecrawl: http <status>: <body>"          any status of 400 or more
//   "firecrawl search: decode error: <cause>"   an answer that is not the
//   "firecrawl scrape: decode error: <cause>"   expected JSON
//   "firecrawl search failed: <error>"          success not true
//   "firecrawl scrape failed: <error>"
// The key is sent only in the Authorization header, which the HTTP client
// drops on a redirect to another origin. The client never writes the key
// into an error text itself, but "http <status>: <body>" quotes the body as
// the service sent it, and a service may echo the key there: whoever shows
// such an error masks it (kelvar-server masks every tool result).
//
// Threads: a Client is immutable; one serves all concurrent calls of all runs.

#ifndef KELVAR_WEB_SEARCH_CLIENT_H_
#define KELVAR_WEB_SEARCH_CLIENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace kelvar::web_search {

// Where the public service answers when no base URL is configured.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.firecrawl.dev";

// A limit below 1 asks the service for this many results.
inline constexpr int64_t kDefaultLimit = 5;

struct SearchResult {
  std::string title{};
  std::string description{};
  std::string url{};
  std::string markdown{};
};

struct ScrapeResult {
  std::string markdown{};
  std::string title{};
  std::string url{};
};

class Client {
 public:
  // A client for `api_key` (trimmed; blank fails with "firecrawl api key is
  // required") at `base_url` (trimmed, trailing "/" removed; blank means
  // kDefaultBaseUrl). With `http`, its options (redirects, proxies, time
  // limit) are taken over and its time limit kept when positive; otherwise
  // `timeout` bounds each whole exchange, 30 s when zero or less.
  static platform::Result<std::shared_ptr<const Client>> Create(std::string_view api_key, std::string_view base_url,
                                                                const std::optional<platform::http::Client>& http,
                                                                platform::http::Clock::duration timeout);

  // Searches the web: POST /v2/search {"limit","query"}; a limit below 1
  // asks for kDefaultLimit. The results in the order the service gave them.
  platform::Result<std::vector<SearchResult>> Search(const platform::cancel::Context& ctx, std::string_view query,
                                                     int64_t limit) const;

  // Fetches one page's main content as Markdown: POST /v2/scrape.
  platform::Result<ScrapeResult> Scrape(const platform::cancel::Context& ctx, std::string_view url) const;

  const std::string& base_url() const { return base_url_; }

 private:
  Client(std::string api_key, std::string base_url, platform::http::Client http)
      : api_key_(std::move(api_key)), base_url_(std::move(base_url)), http_(std::move(http)) {}

  // POSTs `body` (JSON text) to base_url_ + path; the answer's body, or one
  // of the transport and status errors above.
  platform::Result<std::string> Post(const platform::cancel::Context& ctx, std::string_view path,
                                     std::string body) const;

  const std::string api_key_;
  const std::string base_url_;
  const platform::http::Client http_;
};

}  // namespace kelvar::web_search

#endif  // KELVAR_WEB_SEARCH_CLIENT_H_
