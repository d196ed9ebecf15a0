// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The model fallback ("model_fallback"): makes one model call of a step
// robust. Second in the chain, so a model interceptor inside the context
// manager and around the model call itself. It
//   * refuses a conversation whose tool answers do not belong to earlier
//     calls, before anything is sent (ValidateToolContext);
//   * repeats a failed call up to cfg.max_retries more times, with a random
//     wait between attempts, counting an answer with an invalid tool call as
//     a failure;
//   * moves on to the next model of cfg.models when the call's own model
//     keeps failing.
//
// Example:
//
//   auto fallback = std::make_shared<Middleware>(Config{});  // the call's own model, 4 attempts
//   agent_middlewares.push_back(fallback);
//
// The conversation check runs at the start of WrapModel, on the input that
// the interceptors outside this one have built: behind the context manager
// that is its repaired view, so a stored history with a stray tool answer is
// repaired rather than refused on every later turn.
//
// Threads: one object serves every run of its agent at once; it holds only
// its immutable settings. WrapModel runs on the run's producer task and
// blocks it during the waits; ending the call's context ends a wait at once.

#ifndef KELVAR_MIDDLEWARE_MODEL_FALLBACK_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_MODEL_FALLBACK_MIDDLEWARE_H_

#include <string>
#include <string_view>

#include "kelvar/middleware/model_fallback/config.h"
#include "kelvar/runtime/middleware.h"

namespace kelvar::middleware::model_fallback {

inline constexpr std::string_view kName = "model_fallback";

class Middleware final : public runtime::Middleware, public runtime::ModelInterceptor {
 public:
  // Takes the settings normalised (NormalizeConfig); cannot fail.
  explicit Middleware(Config cfg);

  // "model_fallback".
  std::string Name() const override;

  // Checks the input, then tries the call's own model (mc.options.model,
  // trimmed) and then each of cfg.models, each up to cfg.max_retries + 1
  // times; before every attempt the output and finish reason are cleared.
  // On success mc.options.model names the model that answered. When all
  // fail, it is set back to the own model (when that is not blank) and the
  // last attempt's error is returned. Without `next` it returns success.
  platform::Status WrapModel(const runtime::Context& ctx, runtime::ModelContext& mc,
                             const runtime::ModelInvoker& next) override;

  const Config& config() const { return cfg_; }

 private:
  // The attempts with one candidate (blank: leave the model as it is).
  platform::Status RetryModel(const runtime::Context& ctx, runtime::ModelContext& mc, const std::string& candidate,
                              const runtime::ModelInvoker& next) const;

  const Config cfg_;
};

}  // namespace kelvar::middleware::model_fallback

#endif  // KELVAR_MIDDLEWARE_MODEL_FALLBACK_MIDDLEWARE_H_
