// -----------------------------------------------------------------------------
// File: retry.h
// -----------------------------------------------------------------------------
//
// When the API client repeats an HTTP attempt, and how long it waits first.
//
// Example:
//
//   if (retry < max_retries && ShouldRetry(answer_headers, status)) {
//     ctx.Sleep(RetryDelay(answer_headers, retry, Backoff{}, RandomFraction()));
//   }
//
// Pure functions apart from RandomFraction; all are safe from any thread.

#ifndef KELVAR_MODEL_OPENAI_API_RETRY_H_
#define KELVAR_MODEL_OPENAI_API_RETRY_H_

#include <chrono>

#include "platform/http/headers.h"

namespace kelvar::model::openai_api {

// The exponential pause used when the answer names no usable one: `initial`
// times 2 to the power of the retry number, capped at `max`, less a random
// part of up to a quarter of it.
struct Backoff {
  std::chrono::nanoseconds initial = std::chrono::milliseconds(500);
  std::chrono::nanoseconds max = std::chrono::seconds(8);
};

// Whether an attempt is worth repeating. `headers` is null when the attempt
// ended without an answer (a transport error), which is always repeated. An
// "x-should-retry" header of "true" or "false" decides; otherwise 408, 409,
// 429 and 500 and above are repeated.
bool ShouldRetry(const platform::http::Headers* headers, int status);

// The pause before retry number `retry` (from 0): the answer's Retry-After-Ms
// in milliseconds, else its Retry-After in seconds (a number or an HTTP date),
// whichever is found first, when it lies in [0, 60 s); else the exponential
// back-off, whose random part is `random_fraction` (in [0, 1)) of a quarter
// of the pause. `headers` may be null.
std::chrono::nanoseconds RetryDelay(const platform::http::Headers* headers, int retry, const Backoff& backoff,
                                    double random_fraction);

// A uniformly random number in [0, 1).
double RandomFraction();

}  // namespace kelvar::model::openai_api

#endif  // KELVAR_MODEL_OPENAI_API_RETRY_H_
