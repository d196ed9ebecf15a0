#include "platform/http/handle_pool.h"

#include <utility>

namespace platform::http::internal {
namespace {

// Idle connections each multi handle keeps open.
constexpr long kMaxConnectsPerHandle = 4;

void GlobalInit() {
  // libcurl's global state lives as long as the process: there is no safe
  // moment to clean it up while other threads may still hold clients.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlHandles::~CurlHandles() {
  if (attached) curl_multi_remove_handle(multi, easy);
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (multi != nullptr) curl_multi_cleanup(multi);
}

HandlePool::HandlePool() { GlobalInit(); }

Result<std::unique_ptr<CurlHandles>> HandlePool::Take() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      auto handles = std::move(idle_.back());
      idle_.pop_back();
      return handles;
    }
  }
  auto handles = std::make_unique<CurlHandles>();
  handles->easy = curl_easy_init();
  handles->multi = curl_multi_init();
  if (handles->easy == nullptr || handles->multi == nullptr) return Error("cannot create curl handles");
  curl_multi_setopt(handles->multi, CURLMOPT_MAXCONNECTS, kMaxConnectsPerHandle);
  return handles;
}

void HandlePool::Put(std::unique_ptr<CurlHandles> handles) {
  std::lock_guard<std::mutex> lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(handles));
}

}  // namespace platform::http::internal
