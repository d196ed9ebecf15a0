/*
 * Wraps one model call with retries and fallback. WrapModel checks the conversation, then puts the
 * call's own model ahead of the configured ones and hands each candidate to RetryModel until one
 * succeeds. RetryModel repeats the call with random waits between attempts.
 */
#include "kelvar/middleware/model_fallback/middleware.h"

#include <utility>
#include <vector>

#include "kelvar/middleware/model_fallback/validate.h"
#include "kelvar/middleware/model_fallback/wait.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::model_fallback {

namespace {

// An answer with a malformed tool call is as useless as a failed call.
platform::Status CheckAnswer(const core::Message& output) {
  for (const core::ToolCall& call : output.ToolCalls()) PLATFORM_RETURN_IF_ERROR(ValidateToolCall(call));
  return {};
}

}  // namespace

Middleware::Middleware(Config cfg) : cfg_(NormalizeConfig(std::move(cfg))) {}

std::string Middleware::Name() const { return std::string(kName); }

platform::Status Middleware::WrapModel(const runtime::Context& ctx, runtime::ModelContext& mc,
                                       const runtime::ModelInvoker& next) {
  if (!next) return {};
  PLATFORM_RETURN_IF_ERROR(ValidateToolContext(mc.input));

  // Putting the own model first lets CompactModels drop a configured copy of it, or drop it when
  // it is blank.
  const std::string own(platform::text::TrimSpace(mc.options.model));
  std::vector<std::string> names{own};
  names.insert(names.end(), cfg_.models.begin(), cfg_.models.end());
  const std::vector<std::string> candidates = CompactModels(names);
  // With no name at all there is one round of attempts, and the model is left untouched.
  if (candidates.empty()) return RetryModel(ctx, mc, "", next);

  platform::Status last;
  for (const std::string& candidate : candidates) {
    last = RetryModel(ctx, mc, candidate, next);
    if (last.ok()) return last;
  }
  if (!own.empty()) mc.options.model = own;
  return last;
}

platform::Status Middleware::RetryModel(const runtime::Context& ctx, runtime::ModelContext& mc,
                                        const std::string& candidate, const runtime::ModelInvoker& next) const {
  for (int64_t attempt = 0;; ++attempt) {
    if (!candidate.empty()) mc.options.model = candidate;
    // Cleared on each attempt so that a failed attempt's partial answer never reaches the caller.
    mc.output = core::Message{};
    mc.finish_reason.clear();
    platform::Status result = next(ctx, mc);
    // An answer with an invalid tool call counts as a failure.
    if (result.ok()) result = CheckAnswer(mc.output);
    // With max_retries 3 this gives attempts 0 to 3: four calls and three waits.
    if (result.ok() || attempt >= cfg_.max_retries) return result;
    // A cancelled wait ends only this candidate; WrapModel still tries the next one.
    PLATFORM_RETURN_IF_ERROR(RandomWait(ctx, cfg_.min_wait, cfg_.max_wait, cfg_.sleep));
  }
}

}  // namespace kelvar::middleware::model_fallback
