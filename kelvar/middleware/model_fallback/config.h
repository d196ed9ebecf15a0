// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the model fallback: further models to try after the call's own
// one, the number of renewed attempts per model, and the bounds of the random
// wait between attempts. Values of 0 or below mean the default.
//
// Example:
//
//   Config cfg = NormalizeConfig(Config{.models = {" gpt-b ", "gpt-b", "", "gpt-c"}});
//   // cfg.models == {"gpt-b", "gpt-c"}, cfg.max_retries == 3

#ifndef KELVAR_MIDDLEWARE_MODEL_FALLBACK_CONFIG_H_
#define KELVAR_MIDDLEWARE_MODEL_FALLBACK_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cancel/context.h"
#include "platform/result.h"

namespace kelvar::middleware::model_fallback {

inline constexpr int64_t kDefaultMaxRetries = 3;
inline constexpr std::chrono::nanoseconds kDefaultMinWait = std::chrono::milliseconds(200);
inline constexpr std::chrono::nanoseconds kDefaultMaxWait = std::chrono::milliseconds(1200);

// Waits `duration` or until `ctx` ends, whichever comes first; returns the
// context's error in the second case.
using Sleeper =
    std::function<platform::Status(const platform::cancel::Context& ctx, std::chrono::nanoseconds duration)>;

struct Config {
  std::vector<std::string> models{};     // "models": tried in order after the call's own model
  int64_t max_retries = 0;               // renewed attempts per model after the first
  std::chrono::nanoseconds min_wait{0};  // shortest wait between attempts
  std::chrono::nanoseconds max_wait{0};  // bound of the waits (exclusive)
  // How the waits are spent; empty means Context::Sleep. Tests put a
  // recorder here so that they do not wait the pauses out.
  Sleeper sleep{};
};

// The names trimmed, without blanks and without repeats (the first occurrence
// keeps its place).
std::vector<std::string> CompactModels(const std::vector<std::string>& names);

// `cfg` with CompactModels applied and every count or bound of 0 or below
// replaced by its default.
Config NormalizeConfig(Config cfg);

}  // namespace kelvar::middleware::model_fallback

#endif  // KELVAR_MIDDLEWARE_MODEL_FALLBACK_CONFIG_H_
