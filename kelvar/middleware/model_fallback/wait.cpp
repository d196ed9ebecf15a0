/*
 * DrawWait turns a minimum and a maximum into one jittered duration. RandomWait sleeps for that
 * duration through the injected Sleeper or through the context. Uniform is the only state: one
 * 64-bit Mersenne Twister, seeded once from random_device, shared by every thread and guarded by a
 * mutex.
 */
#include "kelvar/middleware/model_fallback/wait.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace kelvar::middleware::model_fallback {

namespace {

using std::chrono::nanoseconds;

// A uniform draw from [0, bound), bound > 0, from the process-wide source.
int64_t Uniform(int64_t bound) {
  // Function-local statics are initialised once, even when the first calls race.
  static std::mutex mu;
  static std::mt19937_64 source{std::random_device{}()};  // guarded by mu
  // The distribution is inclusive, so a bound of 200 yields 0 to 199. It is built outside the
  // lock; only the draw touches the shared engine.
  std::uniform_int_distribution<int64_t> draw(0, bound - 1);
  std::lock_guard lock(mu);
  return draw(source);
}

}  // namespace

nanoseconds DrawWait(nanoseconds min_wait, nanoseconds max_wait) {
  // A non-positive maximum turns waiting off, whatever the minimum is.
  if (max_wait <= nanoseconds::zero()) return nanoseconds::zero();
  const nanoseconds lower = std::max(min_wait, nanoseconds::zero());
  const nanoseconds upper = std::max(max_wait, lower);
  // For example, min 500 ns and max 300 ns give upper 500, so the wait is exactly 500 ns. Min 100
  // ns and max 300 ns give 100 ns plus a draw from [0, 200).
  if (lower >= upper) return lower;
  return lower + nanoseconds(Uniform((upper - lower).count()));
}

platform::Status RandomWait(const platform::cancel::Context& ctx, nanoseconds min_wait, nanoseconds max_wait,
                            const Sleeper& sleep) {
  const nanoseconds wait = DrawWait(min_wait, max_wait);
  if (wait <= nanoseconds::zero()) return {};
  if (sleep) return sleep(ctx, wait);
  return ctx.Sleep(wait);
}

}  // namespace kelvar::middleware::model_fallback
