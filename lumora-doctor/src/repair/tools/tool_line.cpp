#include "lumora-doctor/src/repair/tools/tool_line.h"

#include <cstddef>

#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::repair::tools {
namespace {

// The most of the model's text (a path, a URL) a step line names: enough to
// tell one file from another, not a page of it in the log.
constexpr size_t kStepTextRunes = 300;

}  // namespace

std::string NamedInStep(const SecretMasks* masks, std::string_view text) {
  std::string shown = platform::text::MakeVisible(ForPerson(masks, text));
  if (platform::text::RuneCount(shown) <= kStepTextRunes) return shown;
  return std::string(platform::text::TruncateRunes(shown, kStepTextRunes)) + "\xe2\x80\xa6";
}

void ToolLine::Begin(std::string_view text) {
  step_.reset();
  step_.emplace(console_.BeginStep(text));
}

void ToolLine::NoSuchTool(std::string_view named) {
  console_.LogStep("calling " + std::string(named) + ": there is no such tool (the model is told the tools there are)");
}

}  // namespace lumora_doctor::repair::tools
