/*
 * Lends out pairs of libcurl easy and multi handles and takes them back. Take pops the pair put
 * back most recently, under the mutex, or else builds a new pair whose multi handle keeps at most
 * four idle connections. Put keeps a pair while the idle list is short, and the destructor
 * detaches and frees both handles.
 */
#include "platform/http/internal/handle_pool.h"

#include <utility>

namespace platform::http::internal {
namespace {

// Idle connections each multi handle keeps open.
constexpr long kMaxConnectsPerHandle = 4;

}  // namespace

CurlHandles::~CurlHandles() {
  if (curl == nullptr) return;
  if (attached) curl->multi_remove_handle(multi, easy);
  if (easy != nullptr) curl->easy_cleanup(easy);
  if (multi != nullptr) curl->multi_cleanup(multi);
}

Result<std::unique_ptr<CurlHandles>> HandlePool::Take(const CurlLibrary& curl) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      auto handles = std::move(idle_.back());
      idle_.pop_back();
      return handles;
    }
  }
  // curl is set before the handles are made, so when one fails the destructor of `handles` frees
  // the other.
  auto handles = std::make_unique<CurlHandles>();
  handles->curl = &curl;
  handles->easy = curl.easy_init();
  handles->multi = curl.multi_init();
  if (handles->easy == nullptr || handles->multi == nullptr) return Error("cannot create curl handles");
  curl.multi_setopt(handles->multi, CURLMOPT_MAXCONNECTS, kMaxConnectsPerHandle);
  return handles;
}

void HandlePool::Put(std::unique_ptr<CurlHandles> handles) {
  std::lock_guard<std::mutex> lock(mu_);
  // A pair refused here is freed as `handles` goes out of scope.
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(handles));
}

}  // namespace platform::http::internal
