#include "orvel-cli/auth/route_mailbox.h"

#include <unistd.h>

namespace orvel::auth {

RouteMailbox::RouteMailbox(const platform::cancel::Context& ctx) : ctx_(ctx) {
  auto pipe = platform::process::MakePipe();
  if (pipe.ok()) {
    wake_ = std::move(*pipe);
    (void)platform::process::SetNonBlocking(wake_.write.get(), true);
  }
  on_done_ = ctx_.OnDone([this] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      canceled_ = true;
    }
    Wake();
  });
}

void RouteMailbox::Wake() {
  cv_.notify_all();
  if (wake_.write) {
    char byte = 1;
    (void)!::write(wake_.write.get(), &byte, 1);  // a full pipe is already readable
  }
}

void RouteMailbox::Offer(Route route, CallbackResult result) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = route == Route::kLoopback ? loopback_ : device_;
    if (slot) return;
    slot = std::move(result);
  }
  Wake();
}

std::optional<CallbackResult> RouteMailbox::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto* slot : {&device_, &loopback_}) {
    if (*slot) {
      CallbackResult r = std::move(**slot);
      slot->reset();
      return r;
    }
  }
  return std::nullopt;
}

RouteMailbox::Outcome RouteMailbox::WaitUntil(std::chrono::steady_clock::time_point deadline, CallbackResult* out) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return loopback_ || device_ || canceled_; });
  // The end of the sign-in's context (Ctrl-C) wins over any outcome that is
  // waiting: the device route reports that very end as an outcome of its own
  // ("context canceled") and may have done so before this thread woke.
  if (canceled_ || ctx_.Err()) return Outcome::kCanceled;
  for (auto* slot : {&device_, &loopback_}) {
    if (*slot) {
      *out = std::move(**slot);
      slot->reset();
      return Outcome::kResult;
    }
  }
  return Outcome::kTimeout;
}

}  // namespace orvel::auth
