// -----------------------------------------------------------------------------
// File: handle_pool.h
// -----------------------------------------------------------------------------
//
// Internal to the HTTP client. Keeps the libcurl handles of finished
// exchanges for the next one, so that connections are reused: each entry is
// an easy handle with a multi handle of its own, and the multi handle holds
// the connection cache.
//
// Example:
//
//   auto handles = pool->Take(curl);    // a pooled pair, or a new one
//   ... run one transfer on handles->easy under handles->multi ...
//   pool->Put(std::move(handles));      // only after a transfer that ended cleanly
//
// Thread-safe: mu_ guards the idle list. A pair is used by one thread at a
// time (the one that took it).

#ifndef PLATFORM_HTTP_INTERNAL_HANDLE_POOL_H_
#define PLATFORM_HTTP_INTERNAL_HANDLE_POOL_H_

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/internal/curl_library.h"
#include "platform/result.h"

namespace platform::http::internal {

// An easy handle and the multi handle that drives it. Owns both.
struct CurlHandles {
  CurlHandles() = default;
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;
  ~CurlHandles();

  const CurlLibrary* curl = nullptr;  // the library that made the handles
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool attached = false;  // easy is currently added to multi
};

class HandlePool {
 public:
  // Idle pairs kept at most; more are freed on Put.
  static constexpr size_t kMaxIdle = 8;

  // The most recently returned pair (its connections are the freshest), or a
  // new one made with `curl`. Fails only when libcurl cannot allocate handles.
  Result<std::unique_ptr<CurlHandles>> Take(const CurlLibrary& curl);

  // Keeps `handles` for a later Take. The easy handle must be detached.
  void Put(std::unique_ptr<CurlHandles> handles);

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<CurlHandles>> idle_;  // guarded by mu_
};

}  // namespace platform::http::internal

#endif  // PLATFORM_HTTP_INTERNAL_HANDLE_POOL_H_
