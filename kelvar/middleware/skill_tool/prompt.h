// -----------------------------------------------------------------------------
// File: prompt.h
// -----------------------------------------------------------------------------
//
// The "## Skills System" section the skill tool adds to the system text of
// every model call: the sources, the catalogue (up to prompt_max_skills
// lines) and how to use the two tools. The one-line form of a skill is shared
// with find_skills.
//
// Example:
//
//   std::string section = BuildPrompt(cfg, catalogue);
//   options.system = AppendSystemPromptSection(options.system, section);
//
// Stateless.

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_PROMPT_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_PROMPT_H_

#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/skill_tool/config.h"
#include "kelvar/middleware/skill_tool/metadata.h"

namespace kelvar::middleware::skill_tool {

// "name", or "Display (`name`)" when the display name differs, then
// "[source]", "(overrides lower-priority version)", "(deprecated)", ": the
// description" and " | allowed tools: a, b" where they apply.
std::string FormatPromptSkillLine(const Metadata& m);

// The whole section for a normalised `cfg`, trimmed.
std::string BuildPrompt(const Config& cfg, const std::vector<Metadata>& catalogue);

// Both texts trimmed; the section alone for an empty system text, else the
// system text, a blank line and the section.
std::string AppendSystemPromptSection(std::string_view system, std::string_view section);

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_PROMPT_H_
