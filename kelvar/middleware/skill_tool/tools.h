// -----------------------------------------------------------------------------
// File: tools.h
// -----------------------------------------------------------------------------
//
// The two skill tools: find_skills ranks the run's catalogue against a
// keyword; read_skill loads one skill file's whole text from the sources,
// the later source first. Both answer every failure in the result's error
// text and never fail the step.
//
// A name given by the model is a skill name, never a path: one that is
// absolute or holds a ".." segment names no skill and is answered like any
// unknown skill.
//
// Example:
//
//   for (tool::DefinitionPtr& d : MakeTools(cfg, scoped_files)) registry.Replace(std::move(d));
//
// The definitions are immutable; both tools may run at once from the step's
// tool tasks (they only read settings, the run store and files).

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_TOOLS_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_TOOLS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvar/middleware/skill_tool/catalogue.h"
#include "kelvar/middleware/skill_tool/config.h"
#include "kelvar/middleware/skill_tool/metadata.h"
#include "kelvar/tool/definition.h"

namespace kelvar::middleware::skill_tool {

struct RankedSkill {
  Metadata metadata;
  int64_t score = 0;
};

// The score of `m` against a trimmed, lower-cased keyword (1 for an empty one).
int64_t ScoreSkillMatch(const Metadata& m, std::string_view keyword);

// The entries scoring above 0, best first, equal scores by name.
std::vector<RankedSkill> RankSkills(const std::vector<Metadata>& catalogue, std::string_view keyword);

// The find tool, then the read tool, for a normalised `cfg`; the read tool
// reads relative sources through `scoped`.
std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg, FileProviderPtr scoped);

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_TOOLS_H_
