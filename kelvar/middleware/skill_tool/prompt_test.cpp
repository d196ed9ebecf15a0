/*
 * Pins the exact section text for two sources and a five-entry catalogue capped at two lines. It
 * also checks the placeholder line for an empty catalogue, the fixed order of the optional parts
 * of one skill line, and how the section is joined onto trimmed system text.
 */
#include "kelvar/middleware/skill_tool/prompt.h"

#include <gtest/gtest.h>

namespace kelvar::middleware::skill_tool {
namespace {

// Two named sources, of which the second is marked higher priority; only the skill limit varies
// between tests.
Config TwoSources(int64_t max_skills) {
  return Config{.sources = {{.path = "/opt/skills", .name = "team"}, {.path = "skills", .name = "mine"}},
                .prompt_max_skills = max_skills,
                .find_tool_name = "find_skills",
                .read_tool_name = "read_skill"};
}

TEST(PromptTest, ListsUpToTheLimitThenPointsToSearch) {
  std::vector<Metadata> catalogue{{.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "d"}, {.name = "e"}};
  // The whole section is compared as one string, so any wording change in BuildPrompt must be
  // mirrored here. The trimmed result has no trailing newline.
  EXPECT_EQ(BuildPrompt(TwoSources(2), catalogue),
            "## Skills System\n\n"
            "You have access to a layered skills library. Skills follow progressive disclosure: use the metadata "
            "below to choose a skill, then call `read_skill` to load the full instructions before doing the work.\n\n"
            "Sources:\n"
            "- team: `/opt/skills`\n"
            "- mine: `skills` (higher priority)\n\n"
            "Available Skills:\n"
            "- a\n"
            "- b\n"
            "- ... and 3 more. Use `find_skills` to search by keyword.\n\n"
            "How to use skills:\n"
            "1. If you already know the skill name, call `read_skill` directly.\n"
            "2. If you are unsure which skill applies, call `find_skills` with a keyword.\n"
            "3. After reading a skill, follow its workflow and quality bar.");
}

TEST(PromptTest, EmptyCatalogueStillGivesTheSection) {
  std::string section = BuildPrompt(TwoSources(64), {});
  EXPECT_NE(section.find("Available Skills:\n- (no skills available)\n\nHow to use skills:"), std::string::npos);
}

TEST(PromptTest, SkillLines) {
  // The cases cover a display name equal to the name (kept bare), a padded display name that
  // differs, and every optional part at once, which fixes the order: source, override, deprecated,
  // description, tools.
  const struct {
    Metadata m;
    std::string want;
  } cases[] = {
      {{.name = "plan", .display_name = "plan"}, "plan"},
      {{.name = "plan", .display_name = " Planner "}, "Planner (`plan`)"},
      {{.name = "plan",
        .description = " Makes plans ",
        .source = "team",
        .allowed_tools = {"a", "b"},
        .overrides = true,
        .deprecated = true},
       "plan [team] (overrides lower-priority version) (deprecated): Makes plans | allowed tools: a, b"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPromptSkillLine(c.m), c.want);
}

TEST(PromptTest, AppendsAfterTheTrimmedSystemText) {
  EXPECT_EQ(AppendSystemPromptSection("", " S "), "S");
  // Extra trailing newlines on the system text are dropped before exactly one blank line is
  // inserted.
  EXPECT_EQ(AppendSystemPromptSection("Be brief.\n\n\n", "S"), "Be brief.\n\nS");
}

}  // namespace
}  // namespace kelvar::middleware::skill_tool
