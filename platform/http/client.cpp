#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/http/error_kind.h"
#include "platform/http/internal/curl_library.h"
#include "platform/http/internal/exchange.h"
#include "platform/http/internal/handle_pool.h"
#include "platform/http/origin_headers.h"
#include "platform/http/proxy.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace platform::http {

using text::EqualFoldAscii;

using internal::Exchange;
using internal::HopRequest;
using internal::RequestError;

namespace {

// Body bytes read off a redirect answer so its connection can be reused.
constexpr size_t kRedirectDrainLimit = 64 * 1024;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The origin of `url`: scheme, host and port (the scheme's default when the
// URL names none), compared without regard to case.
std::string Origin(const Url& url) {
  std::string port = url.port;
  if (port.empty()) port = text::EqualFoldAscii(url.scheme, "https") ? "443" : "80";
  return text::AsciiLower(url.scheme) + "://" + text::AsciiLower(url.host) + ":" + port;
}

// `location` resolved against `base` (RFC 3986), as libcurl's URL parser
// does it.
Result<std::string> ResolveReference(const internal::CurlLibrary& curl, const std::string& base,
                                     const std::string& location) {
  CURLU* url = curl.url();
  if (url == nullptr) return Error("out of memory");
  std::string resolved;
  CURLUcode rc = curl.url_set(url, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) rc = curl.url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* text = nullptr;
  if (rc == CURLUE_OK) rc = curl.url_get(url, CURLUPART_URL, &text, 0);
  if (rc == CURLUE_OK) resolved = text;
  curl.free(text);
  curl.url_cleanup(url);
  if (rc != CURLUE_OK) {
    return Error("failed to parse Location header " + text::Quote(RedactUrl(location)) + ": " + curl.url_strerror(rc));
  }
  return resolved;
}

}  // namespace

struct Client::State {
  ClientOptions options;
  ProxyConfig proxies;
  std::shared_ptr<internal::HandlePool> pool = std::make_shared<internal::HandlePool>();

  Result<std::unique_ptr<Exchange>> Send(const cancel::Context& ctx, const Request& request) const;
  Result<HopRequest> Prepare(const std::string& method, const std::string& url, const Headers& headers,
                             std::shared_ptr<const std::string> body) const;
};

Result<HopRequest> Client::State::Prepare(const std::string& method, const std::string& url, const Headers& headers,
                                          std::shared_ptr<const std::string> body) const {
  auto parsed = ParseUrl(url);
  if (!parsed.ok()) return RequestError(method, url, kErrOther, parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return RequestError(method, url, kErrOther,
                        Error("unsupported protocol scheme " + text::Quote(parsed->scheme), kInvalidArgument));
  }
  if (parsed->host.empty()) {
    return RequestError(method, url, kErrOther, Error("no Host in request URL", kInvalidArgument));
  }
  HopRequest hop;
  hop.method = method;
  hop.url = url;
  hop.body = std::move(body);
  hop.proxy = proxies.ProxyFor(*parsed);
  for (const Header& h : headers) {
    // libcurl frames the message itself; a caller's values here would clash.
    if (EqualFoldAscii(h.name, "Host") || EqualFoldAscii(h.name, "Content-Length") ||
        EqualFoldAscii(h.name, "Transfer-Encoding")) {
      continue;
    }
    hop.headers.Add(h.name, h.value);
  }
  if (!options.user_agent.empty() && !headers.Has("User-Agent")) hop.headers.Add("User-Agent", options.user_agent);
  hop.decode_gzip = !headers.Has("Accept-Encoding") && !headers.Has("Range") && method != "HEAD";
  return hop;
}

Result<std::unique_ptr<Exchange>> Client::State::Send(const cancel::Context& ctx, const Request& request) const {
  std::string method = request.method.empty() ? "GET" : request.method;
  if (Status st = ValidateMethod(method); !st.ok()) return RequestError("request", request.url, kErrOther, st.error());
  for (const Header& h : request.headers) {
    if (Status st = ValidateHeader(h.name, h.value); !st.ok()) {
      return RequestError(method, request.url, kErrOther, st.error());
    }
  }
  // libcurl is loaded on the first request, not at start-up (internal/curl_library.h).
  auto curl = internal::LoadCurl();
  if (!curl.ok()) return RequestError(method, request.url, kErrOther, curl.error());
  Clock::duration limit = request.timeout > Clock::duration::zero() ? request.timeout : options.timeout;
  std::optional<Clock::time_point> deadline;
  if (limit > Clock::duration::zero()) deadline = Clock::now() + limit;

  std::string url = request.url;
  Headers headers = request.headers;
  // The one copy of the body that every hop shares (internal/exchange.h).
  auto body = std::make_shared<const std::string>(request.body);
  auto first_url = ParseUrl(url);
  std::string first_origin = first_url.ok() ? Origin(*first_url) : "";
  for (int redirects = 0;;) {
    auto hop = Prepare(method, url, headers, body);
    if (!hop.ok()) return hop.error();

    auto exchange = std::make_unique<Exchange>(**curl, pool, ctx, deadline, limit);
    PLATFORM_RETURN_IF_ERROR(exchange->Start(std::move(*hop)));
    int status = exchange->head().status;
    std::string location = exchange->head().headers.Get("Location");
    if (!options.follow_redirects || !IsRedirect(status) || location.empty()) return exchange;

    auto next = ResolveReference(**curl, url, location);
    if (!next.ok()) return RequestError(method, url, kErrOther, next.error());
    if (++redirects > options.max_redirects) {
      return RequestError(method, *next, kErrOther,
                          Error("stopped after " + std::to_string(options.max_redirects) + " redirects"));
    }
    auto next_url = ParseUrl(*next);
    if (!next_url.ok()) return RequestError(method, *next, kErrOther, next_url.error());
    if (options.check_redirect) {
      if (Status st = options.check_redirect(*next_url); !st.ok()) {
        return RequestError(method, *next, kErrOther, st.error());
      }
    }
    exchange->Drain(kRedirectDrainLimit);

    if (status == 301 || status == 302 || status == 303) {
      // The body is not sent again; methods other than GET and HEAD become GET.
      if (method != "GET" && method != "HEAD") method = "GET";
      body = std::make_shared<const std::string>();
      headers.Del("Content-Type");
    }
    if (Origin(*next_url) != first_origin) {
      // Credentials stay with the origin they were given for; from here on,
      // every later hop gets only what may cross origins.
      Headers kept;
      for (const Header& h : headers) {
        if (KeptAcrossOrigins(h.name)) kept.Add(h.name, h.value);
      }
      headers = std::move(kept);
    }
    url = std::move(*next);
  }
}

Client::Client() : Client(ClientOptions{}) {}

Client::Client(ClientOptions options) {
  auto state = std::make_shared<State>();
  state->proxies = options.proxy_from_environment ? ProxyConfig::FromEnvironment() : ProxyConfig();
  state->options = std::move(options);
  state_ = std::move(state);
}

const ClientOptions& Client::options() const { return state_->options; }

Result<Response> Client::Do(const cancel::Context& ctx, const Request& request, size_t max_body_bytes) const {
  auto exchange = state_->Send(ctx, request);
  if (!exchange.ok()) return exchange.error();
  Exchange& ex = **exchange;
  Response response;
  static_cast<ResponseHead&>(response) = ex.head();
  while (true) {
    auto chunk = ex.Peek();
    if (!chunk.ok()) return chunk.error();
    if (chunk->empty()) break;
    size_t room = max_body_bytes - response.body.size();
    if (chunk->size() > room) {
      response.body.append(chunk->substr(0, room));
      response.truncated = true;
      break;
    }
    response.body.append(*chunk);
    ex.Consume(chunk->size());
  }
  ex.Close();
  return response;
}

Result<std::unique_ptr<BodyStream>> Client::Open(const cancel::Context& ctx, const Request& request) const {
  auto exchange = state_->Send(ctx, request);
  if (!exchange.ok()) return exchange.error();
  return std::make_unique<BodyStream>(std::move(*exchange));
}

BodyStream::BodyStream(std::unique_ptr<internal::Exchange> exchange) : exchange_(std::move(exchange)) {}

BodyStream::~BodyStream() { Close(); }

const ResponseHead& BodyStream::head() const { return exchange_->head(); }

Result<std::string_view> BodyStream::ReadChunk() {
  auto chunk = exchange_->Peek();
  if (chunk.ok()) exchange_->Consume(chunk->size());
  return chunk;
}

Result<size_t> BodyStream::Read(char* dst, size_t n) {
  auto chunk = exchange_->Peek();
  if (!chunk.ok()) return chunk.error();
  size_t take = std::min(n, chunk->size());
  std::copy_n(chunk->data(), take, dst);
  exchange_->Consume(take);
  return take;
}

Result<std::string> BodyStream::ReadAll(size_t max_bytes) {
  std::string out;
  while (out.size() < max_bytes) {
    auto chunk = exchange_->Peek();
    if (!chunk.ok()) return chunk.error();
    if (chunk->empty()) break;
    size_t take = std::min(max_bytes - out.size(), chunk->size());
    out.append(chunk->substr(0, take));
    exchange_->Consume(take);
  }
  return out;
}

void BodyStream::Close() {
  if (exchange_) exchange_->Close();
}

}  // namespace platform::http
