/*
 * Talks to the Firecrawl v2 HTTP API. Create trims and checks the key and base URL and fixes the
 * time limit once; the resulting Client is immutable. Search and Scrape each build a JSON body and
 * hand it to Post. Post sends the body with the bearer key, reads the answer up to a size cap, and
 * turns a status of 400 or more into an error quoting the body. The answer is then parsed and
 * decoded member by member through ObjectReader, and a success flag that is not true becomes an
 * error carrying the service's own text.
 */
#include "kelvar/web_search/client.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace kelvar::web_search {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::json::ObjectReader;

// Used by Create when the caller's timeout is zero or negative.
constexpr auto kDefaultTimeout = std::chrono::seconds(30);

// Reads member `key` of `reader` as an object and hands its reader to
// `read`; an absent or null member is read as an empty object.
template <typename Read>
Status WithObject(const ObjectReader& reader, std::string_view key, std::string_view record, Read read) {
  const nlohmann::json* value = reader.Find(key);
  static const nlohmann::json kNull;
  auto inner = ObjectReader::Make(value == nullptr ? kNull : *value, record);
  // A member of another type, such as a string, fails here with the reader's error and ends the
  // decode.
  if (!inner.ok()) return inner.error();
  return read(*inner);
}

Status DecodeSearch(const nlohmann::json& doc, bool* success, std::string* error, std::vector<SearchResult>* out) {
  auto root = ObjectReader::Make(doc, "search response");
  if (!root.ok()) return root.error();
  // success and error are read before data, so a wrong type there fails the decode even when data
  // is fine. A member that is absent leaves the value the caller set, false or empty.
  PLATFORM_RETURN_IF_ERROR(root->Get("success", success));
  PLATFORM_RETURN_IF_ERROR(root->Get("error", error));
  return WithObject(*root, "data", "search data", [&](const ObjectReader& data) -> Status {
    const nlohmann::json* web = data.Find("web");
    // No web member means no results, not an error: {"data":{}} yields an empty list.
    if (web == nullptr) return platform::OkStatus();
    if (!web->is_array()) return data.TypeError("web", *web, "[]web result");
    // Items keep the service's order. A member an item lacks stays empty, so {"title":"B"} gives
    // an empty url, and members not read, like "extra", are ignored.
    for (const nlohmann::json& item : *web) {
      auto entry = ObjectReader::Make(item, "web result");
      if (!entry.ok()) return entry.error();
      SearchResult result;
      PLATFORM_RETURN_IF_ERROR(entry->Get("title", &result.title));
      PLATFORM_RETURN_IF_ERROR(entry->Get("description", &result.description));
      PLATFORM_RETURN_IF_ERROR(entry->Get("url", &result.url));
      PLATFORM_RETURN_IF_ERROR(entry->Get("markdown", &result.markdown));
      out->push_back(std::move(result));
    }
    return platform::OkStatus();
  });
}

Status DecodeScrape(const nlohmann::json& doc, bool* success, std::string* error, ScrapeResult* out) {
  auto root = ObjectReader::Make(doc, "scrape response");
  if (!root.ok()) return root.error();
  PLATFORM_RETURN_IF_ERROR(root->Get("success", success));
  PLATFORM_RETURN_IF_ERROR(root->Get("error", error));
  return WithObject(*root, "data", "scrape data", [&](const ObjectReader& data) -> Status {
    PLATFORM_RETURN_IF_ERROR(data.Get("markdown", &out->markdown));
    // title and url sit one level deeper, under data.metadata, and that object may be absent too.
    return WithObject(data, "metadata", "scrape metadata", [&](const ObjectReader& meta) -> Status {
      PLATFORM_RETURN_IF_ERROR(meta.Get("title", &out->title));
      return meta.Get("url", &out->url);
    });
  });
}

}  // namespace

Result<std::shared_ptr<const Client>> Client::Create(std::string_view api_key, std::string_view base_url,
                                                     const std::optional<platform::http::Client>& http,
                                                     platform::http::Clock::duration timeout) {
  std::string key(platform::text::TrimSpace(api_key));
  // A blank key fails before anything else is checked, with kInvalidArgument.
  if (key.empty()) return Error("firecrawl api key is required", platform::kInvalidArgument);
  std::string base = platform::text::TrimTrailingSlashes(platform::text::TrimSpace(base_url));
  if (base.empty()) base = std::string(kDefaultBaseUrl);
  if (timeout <= platform::http::Clock::duration::zero()) timeout = kDefaultTimeout;
  // A supplied client's own positive time limit wins; `timeout` fills in only an unset one. With
  // the http limit at 10 s and timeout at 5 s, requests get 10 s.
  platform::http::ClientOptions options = http ? http->options() : platform::http::ClientOptions{};
  if (options.timeout <= platform::http::Clock::duration::zero()) options.timeout = timeout;
  // Uses new rather than make_shared because the constructor is private.
  return std::shared_ptr<const Client>(new Client(std::move(key), std::move(base), platform::http::Client(options)));
}

namespace {
// 64 << 20 is 67,108,864 bytes (64 MiB), the most Post reads of one answer.
constexpr size_t kMaxAnswerBytes = 64u << 20;
}  // namespace

Result<std::string> Client::Post(const platform::cancel::Context& ctx, std::string_view path, std::string body) const {
  platform::http::Request request{.method = "POST", .url = base_url_ + std::string(path), .body = std::move(body)};
  request.headers.Set("Content-Type", "application/json");
  request.headers.Set("Authorization", "Bearer " + api_key_);
  auto stream = http_.Open(ctx, request);
  if (!stream.ok()) return platform::Wrap("firecrawl: http error", stream.error());
  // The stream closes itself on every way out. A scraped page is returned
  // whole, but an answer without end must not grow memory without bound.
  auto text = (*stream)->ReadAll(kMaxAnswerBytes);
  if (!text.ok()) return platform::Wrap("firecrawl: read body", text.error());
  int status = (*stream)->head().status;
  // The body is read before the status is checked so the error can quote it: a 401 with
  // {"error":"Unauthorized"} becomes "firecrawl: http 401: {"error":"Unauthorized"}".
  if (status >= 400) return Error("firecrawl: http " + std::to_string(status) + ": " + *text);
  return std::move(*text);
}

Result<std::vector<SearchResult>> Client::Search(const platform::cancel::Context& ctx, std::string_view query,
                                                 int64_t limit) const {
  // nlohmann::json objects keep their keys sorted, so the body reads {"limit":3,"query":...}; a
  // limit of 0 sends 5.
  nlohmann::json body = {{"query", query}, {"limit", limit < 1 ? kDefaultLimit : limit}};
  auto answer = Post(ctx, "/v2/search", platform::json::Write(body));
  if (!answer.ok()) return answer.error();
  auto doc = platform::json::Parse(*answer);
  if (!doc.ok()) return platform::Wrap("firecrawl search: decode error", doc.error());
  bool success = false;
  std::string error;
  std::vector<SearchResult> results;
  if (Status st = DecodeSearch(*doc, &success, &error, &results); !st.ok()) {
    return platform::Wrap("firecrawl search: decode error", st.error());
  }
  // Decode errors come before this check. The service's error text is trimmed, so "  quota  "
  // becomes "quota", and a missing one leaves "firecrawl search failed: " with nothing after it;
  // Scrape does the same.
  if (!success) return Error("firecrawl search failed: " + std::string(platform::text::TrimSpace(error)));
  return results;
}

Result<ScrapeResult> Client::Scrape(const platform::cancel::Context& ctx, std::string_view url) const {
  // Asks only for Markdown of the main content; the sorted body is
  // {"formats":["markdown"],"onlyMainContent":true,"url":...}.
  nlohmann::json body = {{"url", url}, {"formats", {"markdown"}}, {"onlyMainContent", true}};
  auto answer = Post(ctx, "/v2/scrape", platform::json::Write(body));
  if (!answer.ok()) return answer.error();
  auto doc = platform::json::Parse(*answer);
  if (!doc.ok()) return platform::Wrap("firecrawl scrape: decode error", doc.error());
  bool success = false;
  std::string error;
  ScrapeResult page;
  if (Status st = DecodeScrape(*doc, &success, &error, &page); !st.ok()) {
    return platform::Wrap("firecrawl scrape: decode error", st.error());
  }
  if (!success) return Error("firecrawl scrape failed: " + std::string(platform::text::TrimSpace(error)));
  return page;
}

}  // namespace kelvar::web_search
