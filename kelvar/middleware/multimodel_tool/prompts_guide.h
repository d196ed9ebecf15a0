// -----------------------------------------------------------------------------
// File: prompts_guide.h
// -----------------------------------------------------------------------------
//
// Follow-up prompt suggestions after a generation: one extra, non-streamed
// call of the agent's model, and the reading of its free-form answer (a JSON
// array of texts, possibly inside prose, or a list of lines with bullets and
// numbers) into at most a few short texts.
//
// Example:
//
//   std::vector<std::string> next = GeneratePromptsGuide(ctx, llm, "nano_banana_pro", params, 3);
//   ParsePromptsGuide("Try:\n1. \"a red fox\",\n2) a blue whale", 5);   // {"a red fox\"", "a blue whale"}
//
// Pure functions apart from the model call; thread-safe.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_PROMPTS_GUIDE_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_PROMPTS_GUIDE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvar/model/model.h"
#include "platform/cancel/context.h"

namespace kelvar::middleware::multimodel_tool {

// The most suggestions ever asked for.
inline constexpr int64_t kMaxPromptsGuide = 5;

// Asks `llm` for min(count, 5) suggestions about a generation with `model`
// and `params`. Never fails: a count below 1, no model, a failed call or an
// empty answer give the empty list. Emits nothing.
std::vector<std::string> GeneratePromptsGuide(const platform::cancel::Context& ctx, const model::ModelPtr& llm,
                                              std::string_view model, const nlohmann::json& params, int64_t count);

// The text the model is asked with.
std::string PromptsGuidePrompt(std::string_view model, const nlohmann::json& params, int64_t count);

// At most `count` suggestions read from a model's answer.
std::vector<std::string> ParsePromptsGuide(std::string_view reply, int64_t count);

// The texts of a JSON array of texts found in `reply` (prose before the
// first "[" and after the last "]" is dropped); nullopt when it is none.
std::optional<std::vector<std::string>> ParsePromptsGuideJsonArray(std::string_view reply);

// One line without its bullet, numbering, surrounding quotes and trailing
// comma; possibly empty.
std::string NormalizePromptsGuideLine(std::string_view line);

// The first `count` non-blank items, trimmed.
std::vector<std::string> LimitPromptsGuide(const std::vector<std::string>& items, int64_t count);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_PROMPTS_GUIDE_H_
