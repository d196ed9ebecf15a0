// -----------------------------------------------------------------------------
// File: exchange.h
// -----------------------------------------------------------------------------
//
// Internal to the HTTP client. One request and its answer on one pair of
// libcurl handles, with no redirects: Start sends the request and waits for
// the head; Peek and Consume then pull the body one network read at a time.
// The transfer is paused while a read chunk waits, so memory stays bounded.
//
// Example:
//
//   Exchange ex(curl, pool, ctx, deadline, timeout);
//   PLATFORM_RETURN_IF_ERROR(ex.Start(std::move(hop)));
//   while (true) {
//     auto chunk = ex.Peek();
//     if (!chunk.ok()) return chunk.error();
//     if (chunk->empty()) break;
//     Use(*chunk);
//     ex.Consume(chunk->size());
//   }
//
// All waiting happens in the calling thread (curl_multi_poll); the context's
// OnDone callback only wakes that wait, from whichever thread ends the
// context. Errors are wrapped as "<METHOD> \"<url>\": cause" with the code of
// their kind (error_kind.h). An Exchange is used by one thread at a time.

#ifndef PLATFORM_HTTP_INTERNAL_EXCHANGE_H_
#define PLATFORM_HTTP_INTERNAL_EXCHANGE_H_

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/http/internal/curl_library.h"
#include "platform/http/internal/handle_pool.h"
#include "platform/result.h"

namespace platform::http::internal {

// What one exchange sends. Headers are already checked.
struct HopRequest {
  std::string method{};
  std::string url{};
  Headers headers{};
  // Never null. Shared by the hops of one request: a body can be large (a
  // model request carries the whole conversation), and libcurl reads it from
  // here until the transfer ends.
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  std::string proxy{};       // "" goes direct
  bool decode_gzip = false;  // ask for gzip and decode it
};

// The error of a request: "<METHOD> \"<url>\": <cause>" with the URL's
// credentials masked and `kind` as the outer code.
Error RequestError(std::string_view method, std::string_view url, std::string_view kind, Error cause);

class Exchange {
 public:
  // Runs on `curl` (loaded; it outlives every exchange). `deadline` (when
  // set) ends the exchange with a time-out error naming `timeout`; `ctx`
  // ending aborts it with the context's error.
  Exchange(const CurlLibrary& curl, std::shared_ptr<HandlePool> pool, cancel::Context ctx,
           std::optional<Clock::time_point> deadline, Clock::duration timeout);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange();

  // Sends the request and waits until the head of the answer has arrived.
  Status Start(HopRequest request);

  // Valid after a successful Start.
  const ResponseHead& head() const { return head_; }

  // The unread part of the current network read, waiting for the next one
  // when it is used up; empty at the end of the body or after Close. The
  // view stays valid until the next Peek or Close. After a failure every
  // Peek gives the same error.
  Result<std::string_view> Peek();

  // Marks `n` bytes of the last Peek as read.
  void Consume(size_t n) { pos_ += n; }

  // Reads and drops up to `limit` bytes of body so that the connection can be
  // reused, then closes. A longer body or an error just closes.
  void Drain(size_t limit);

  // Ends the transfer and gives the handles back (to the pool when the
  // transfer had finished cleanly, else they are freed with its connection).
  void Close();

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  void HeaderLine(std::string_view line);
  void HeadDone();
  void Configure();

  // Drives the transfer until `ready` holds or the transfer ends; fails when
  // the context ends or the deadline passes first.
  Status PumpUntil(bool (Exchange::*ready)() const, bool wait_first = false);
  bool pending() const { return pos_ < chunk_.size(); }
  bool head_done() const { return head_done_; }
  void CollectDone();
  int PollMillis() const;
  // Records the failure (later reads repeat it), closes, and returns it.
  Error Fail(std::string_view kind, Error cause);
  Error CurlError(CURLcode code) const;

  const CurlLibrary& curl_;
  std::shared_ptr<HandlePool> pool_;
  cancel::Context ctx_;
  std::optional<Clock::time_point> deadline_;
  Clock::duration timeout_;

  std::unique_ptr<CurlHandles> handles_;
  cancel::Registration wake_;  // wakes curl_multi_poll when ctx_ ends
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  HopRequest request_;

  ResponseHead head_;
  std::vector<Header> fields_;   // header fields of the head being received
  bool phrase_on_wire_ = false;  // the status line is HTTP/1.x, which has room for a reason phrase
  bool head_done_ = false;
  bool done_ = false;  // the transfer has ended (see result_)
  CURLcode result_ = CURLE_OK;
  bool paused_ = false;  // OnBody refused data while chunk_ was unread
  std::string chunk_;    // the last network read
  size_t pos_ = 0;       // read position in chunk_
  std::optional<Error> failure_;
  bool closed_ = false;
};

}  // namespace platform::http::internal

#endif  // PLATFORM_HTTP_INTERNAL_EXCHANGE_H_
