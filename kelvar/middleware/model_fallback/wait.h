// -----------------------------------------------------------------------------
// File: wait.h
// -----------------------------------------------------------------------------
//
// The random pause between two attempts of a model call, so that retries of
// many clients do not hit a struggling gateway in step.
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(RandomWait(ctx, cfg.min_wait, cfg.max_wait, cfg.sleep));
//
// The draws come from one pseudo-random source for the whole process, guarded
// by its own lock; everything else is stateless. Thread-safe.

#ifndef KELVAR_MIDDLEWARE_MODEL_FALLBACK_WAIT_H_
#define KELVAR_MIDDLEWARE_MODEL_FALLBACK_WAIT_H_

#include <chrono>

#include "kelvar/middleware/model_fallback/config.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::middleware::model_fallback {

// The length of one wait: lower = max(min_wait, 0), upper = max(max_wait,
// lower); lower plus a uniform draw from [0, upper - lower) when lower is
// below upper, else lower. 0 when max_wait is 0 or below.
std::chrono::nanoseconds DrawWait(std::chrono::nanoseconds min_wait, std::chrono::nanoseconds max_wait);

// Waits DrawWait(min_wait, max_wait) with `sleep` (Context::Sleep when it is
// empty), or until `ctx` ends: then returns the context's error. A zero wait
// returns at once without sleeping.
platform::Status RandomWait(const platform::cancel::Context& ctx, std::chrono::nanoseconds min_wait,
                            std::chrono::nanoseconds max_wait, const Sleeper& sleep);

}  // namespace kelvar::middleware::model_fallback

#endif  // KELVAR_MIDDLEWARE_MODEL_FALLBACK_WAIT_H_
