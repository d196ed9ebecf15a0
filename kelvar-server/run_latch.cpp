#include "kelvar-server/run_latch.h"

namespace kelvar_server {

void RunLatch::Release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool RunLatch::Wait(const platform::cancel::Context& ctx) const {
  // Registered before the lock is taken and dropped after it is released,
  // so the wake-up never waits for a lock this thread holds.
  platform::cancel::Registration wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_ || ctx.Done(); });
  return released_;
}

}  // namespace kelvar_server
