// -----------------------------------------------------------------------------
// File: client.h
// -----------------------------------------------------------------------------
//
// The HTTP client every program uses (on libcurl): whole exchanges with Do,
// streamed answers with Open, cancellation through a cancel::Context, a time
// limit per attempt that also covers the body, redirects, proxies from the
// environment and transparent gzip.
//
// Example:
//
//   Client client(ClientOptions{.timeout = std::chrono::seconds(30)});
//   Request req{.method = "POST", .url = base + "/v1/chat/completions",
//               .headers = {{"Content-Type", "application/json"}}, .body = payload};
//   auto stream = client.Open(ctx, req);
//   if (!stream.ok()) return Wrap("chat", stream.error());
//   if ((*stream)->head().status != 200) ...
//   SseReader sse;
//   while (true) {
//     auto chunk = (*stream)->ReadChunk();
//     if (!chunk.ok()) return chunk.error();
//     if (chunk->empty()) sse.End(); else sse.Feed(*chunk);  // empty: end of body
//     while (auto event = sse.Next()) Handle(*event);
//     if (chunk->empty()) break;
//   }
//
// What a request gets:
//   - Only http and https URLs are fetched, for the request and for every
//     redirect; anything else fails with "unsupported protocol scheme \"x\"".
//   - Redirects (301, 302, 303, 307, 308 with a Location) are followed, at
//     most ClientOptions::max_redirects (10) of them; one more fails with
//     "stopped after 10 redirects". 301, 302 and 303 turn a method other than
//     GET and HEAD into a GET and drop the body (and its Content-Type); 307
//     and 308 repeat the method and the body. A redirect that leaves the
//     origin (scheme, host and port) of the first URL takes along only the
//     headers that never carry credentials (origin_headers.h), to that hop
//     and to every later one: no Authorization, Cookie or custom key header
//     reaches a server the caller did not name.
//   - Proxies come from the environment (proxy.h); loopback hosts go direct.
//   - A request without its own Accept-Encoding asks for gzip and gets the body
//     decoded, without Content-Encoding and Content-Length in the answer's
//     headers. A request that sets Accept-Encoding gets the body untouched.
//   - The method and the header names and values are checked (ValidateMethod,
//     ValidateHeader) before anything is sent. No header is added except
//     Host, Content-Length, Accept-Encoding (as above) and User-Agent (when
//     the request sets none and the options name one); the caller's Host,
//     Content-Length and Transfer-Encoding are ignored, since the transport
//     frames the message itself.
//   - Status codes are not errors: a 404 is a Response like a 200.
//   - HTTP/1.1 is spoken, also over TLS (its flow control is what keeps a
//     streamed body's memory bounded).
//   - Connections are kept and reused: the client keeps a few idle transfer
//     handles, each with its own connection cache.
//   - No signals are used (safe in multi-threaded programs).
//
// Errors (see error_kind.h for the kinds) read "<METHOD> \"<url>\": <cause>"
// with the URL's credentials masked. A cancelled context gives the cause
// "context canceled" (kind other), its deadline "context deadline exceeded"
// (kind timeout); the client's own limit gives "request timed out after 15s
// while awaiting response headers" or "... while reading the response body"
// (kind timeout). libcurl is loaded on the first request (internal/curl_library.h),
// not at start-up; where it cannot be loaded, every request fails with the
// cause "http: load libcurl: <loader's reason>" (kind other).
//
// Threads: a Client is an immutable handle to shared state; copies share it,
// and any number of threads may call Do and Open on it at once. A BodyStream
// belongs to one thread at a time. Both may outlive the Client they came from.

#ifndef PLATFORM_HTTP_CLIENT_H_
#define PLATFORM_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cancel/context.h"
#include "platform/http/headers.h"
#include "platform/http/url.h"
#include "platform/result.h"

namespace platform::http {

using Clock = std::chrono::steady_clock;

inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  // Sent with its length declared. An empty body sends nothing, except that
  // POST, PUT and PATCH then declare "Content-Length: 0".
  std::string body{};
  // Limit of this attempt, from the call of Do or Open until the body has
  // been read (or the stream closed). Zero or less means the client's.
  Clock::duration timeout{0};
};

struct ResponseHead {
  int status = 0;
  // The reason phrase as the server sent it; the standard phrase when it sent
  // none.
  std::string reason{};
  // The status as the status line gave it: the code and the reason phrase as
  // sent ("200 OK"), the code alone when an HTTP/1.x server sent no phrase
  // ("200"). HTTP/2 and later carry no phrase at all; theirs is the code and
  // the standard phrase.
  std::string status_text{};
  Headers headers{};
  // The URL that answered, after redirects.
  std::string url{};
};

struct Response : ResponseHead {
  std::string body{};
  // The body was longer than the cap given to Do; `body` holds its first
  // `max_body_bytes` bytes and the rest was never read.
  bool truncated = false;
};

namespace internal {
class Exchange;
}

// The body of an answer, read as it arrives. Memory stays bounded by about
// one network read: the transfer is paused while a read chunk waits here.
class BodyStream {
 public:
  explicit BodyStream(std::unique_ptr<internal::Exchange> exchange);
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;
  // Closes the stream.
  ~BodyStream();

  // Status, headers and final URL; available as soon as Open returned.
  const ResponseHead& head() const;

  // The next bytes of the body, waiting until some arrive: at most one
  // network read, possibly less when Read took part of it. Empty at the end
  // of the body (and from then on). The view stays valid until the next call
  // of any reading function or Close. Fails with the transfer's error (the
  // stream broke off, the time limit passed, the context ended); after a
  // failure every later read fails the same way.
  Result<std::string_view> ReadChunk();

  // Copies up to `n` bytes into `dst`, waiting until at least one is there;
  // 0 at the end of the body. Errors as ReadChunk.
  Result<size_t> Read(char* dst, size_t n);

  // Reads until the end of the body or until `max_bytes` bytes, whichever
  // comes first; bytes beyond `max_bytes` stay unread. Errors as ReadChunk.
  Result<std::string> ReadAll(size_t max_bytes = kNoLimit);

  // Ends the transfer (dropping the connection when the body was not read to
  // its end) and frees its handles. Safe to call more than once; reads after
  // Close see the end of the body.
  void Close();

 private:
  std::unique_ptr<internal::Exchange> exchange_;
};

struct ClientOptions {
  // Limit of each attempt, body included. Zero or less means none (the
  // context still applies).
  Clock::duration timeout{0};
  // When false, a 3xx answer is returned as it is.
  bool follow_redirects = true;
  int max_redirects = 10;
  // Called before each redirect is followed, with the next URL; an error stops
  // the request with that error (wrapped like every other client error).
  // Called on the thread that called Do or Open.
  std::function<Status(const Url& next)> check_redirect{};
  // Take proxies from the environment (read once, when the client is made).
  // When false, every request goes direct.
  bool proxy_from_environment = true;
  // Sent as User-Agent when the request sets none; "" sends no User-Agent.
  std::string user_agent = "lumora-tools";
};

class Client {
 public:
  // A client with default options.
  Client();
  explicit Client(ClientOptions options);

  // Sends `request` and reads the whole answer. With a cap, at most
  // `max_body_bytes` bytes of the body are kept and Response::truncated tells
  // whether there were more. Any status is a Response; errors are transport
  // failures (see the file comment).
  Result<Response> Do(const cancel::Context& ctx, const Request& request, size_t max_body_bytes = kNoLimit) const;

  // Sends `request` and returns once the head of the final answer (after
  // redirects) has arrived; the body is then read from the stream. The time
  // limit keeps running while the body is read. The stream keeps its own copy
  // of `ctx`.
  Result<std::unique_ptr<BodyStream>> Open(const cancel::Context& ctx, const Request& request) const;

  const ClientOptions& options() const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_CLIENT_H_
