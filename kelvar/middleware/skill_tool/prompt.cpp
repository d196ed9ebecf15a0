/*
 * Builds the text the skill tool adds to the model's system prompt. FormatPromptSkillLine renders
 * one catalogue entry as one line. BuildPrompt wraps those lines in a fixed frame: the configured
 * sources, a capped skill list and usage steps that name the configured find and read tool names.
 * AppendSystemPromptSection joins the finished section onto existing system text. All three are
 * pure string functions that share no state.
 */
#include "kelvar/middleware/skill_tool/prompt.h"

#include <algorithm>
#include <string>

#include "platform/text/join.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::skill_tool {
namespace {

using platform::text::TrimSpace;

}  // namespace

std::string FormatPromptSkillLine(const Metadata& m) {
  std::string line = m.name;
  std::string_view display = TrimSpace(m.display_name);
  // The display name replaces the bare name only when it is non-empty after trimming and differs
  // from the name. For example, " Planner " with name "plan" gives "Planner (`plan`)", while a
  // display of "plan" leaves just "plan".
  if (!display.empty() && display != m.name) line = std::string(display) + " (`" + m.name + "`)";
  if (std::string_view source = TrimSpace(m.source); !source.empty()) line += " [" + std::string(source) + "]";
  if (m.overrides) line += " (overrides lower-priority version)";
  if (m.deprecated) line += " (deprecated)";
  if (std::string_view description = TrimSpace(m.description); !description.empty()) {
    line += ": " + std::string(description);
  }
  if (!m.allowed_tools.empty()) line += " | allowed tools: " + platform::text::Join(m.allowed_tools, ", ");
  return line;
}

std::string BuildPrompt(const Config& cfg, const std::vector<Metadata>& catalogue) {
  std::string out = "## Skills System\n\n";
  out +=
      "You have access to a layered skills library. Skills follow progressive disclosure: use the metadata "
      "below to choose a skill, then call `" +
      cfg.read_tool_name + "` to load the full instructions before doing the work.\n\n";
  out += "Sources:\n";
  for (size_t i = 0; i < cfg.sources.size(); ++i) {
    out += "- " + cfg.sources[i].name + ": `" + cfg.sources[i].path + "`";
    // Only the last source carries the "(higher priority)" mark; it is the one the read tool tries
    // first.
    if (i + 1 == cfg.sources.size()) out += " (higher priority)";
    out += "\n";
  }
  out += "\nAvailable Skills:\n";
  if (catalogue.empty()) {
    out += "- (no skills available)\n";
  } else {
    // With five entries and a limit of 2, two lines are listed and the tail line reports "3 more".
    size_t shown = std::min(catalogue.size(), static_cast<size_t>(cfg.prompt_max_skills));
    for (size_t i = 0; i < shown; ++i) out += "- " + FormatPromptSkillLine(catalogue[i]) + "\n";
    if (shown < catalogue.size()) {
      out += "- ... and " + std::to_string(catalogue.size() - shown) + " more. Use `" + cfg.find_tool_name +
             "` to search by keyword.\n";
    }
  }
  out += "\nHow to use skills:\n";
  out += "1. If you already know the skill name, call `" + cfg.read_tool_name + "` directly.\n";
  out += "2. If you are unsure which skill applies, call `" + cfg.find_tool_name + "` with a keyword.\n";
  out += "3. After reading a skill, follow its workflow and quality bar.\n";
  // The trim removes the newline after step 3, so the section ends on text.
  return std::string(TrimSpace(out));
}

std::string AppendSystemPromptSection(std::string_view system, std::string_view section) {
  std::string_view old_text = TrimSpace(system);
  std::string_view added = TrimSpace(section);
  // An empty system text yields the section alone, with no leading blank line.
  if (old_text.empty()) return std::string(added);
  return std::string(old_text) + "\n\n" + std::string(added);
}

}  // namespace kelvar::middleware::skill_tool
