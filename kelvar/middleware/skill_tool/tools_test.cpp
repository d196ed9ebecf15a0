/*
 * Tests scoring and ranking as plain functions, then drives both tools through a middleware
 * configured in the skill fixture. For find, it covers listing with a limit, keyword search, a
 * missing or undecodable catalogue, and refusal of unknown arguments. For read, it covers
 * directory and file skills, source priority with its override line, lookup through a catalogue
 * entry's path, reading with no catalogue, and names that would leave a source. Each failure case
 * checks both the error text and an empty result.
 */
#include "kelvar/middleware/skill_tool/tools.h"

#include <gtest/gtest.h>

#include "kelvar/middleware/skill_tool/middleware.h"
#include "kelvar/testing/skill_fixture.h"
#include "kelvar/tool/registry.h"

namespace kelvar::middleware::skill_tool {
namespace {

class SkillToolsTest : public testing::SkillFixture {
 protected:
  // Configures the tools of `sources` for one step, with the catalogue of a
  // run start (unless `run_start` is false).
  void Configure(std::vector<SourceConfig> sources, bool run_start = true) {
    // Only the provider and sources are given; the tool names used in the calls below come from
    // Create's defaults.
    auto mw = Middleware::Create(Config{.provider = files_, .sources = std::move(sources)});
    ASSERT_TRUE(mw.ok()) << mw.error().text();
    if (run_start) {
      ASSERT_TRUE((*mw)->OnRunStart(platform::cancel::Background(), run_).ok());
    }
    ASSERT_TRUE(WorkspaceToolTest::Configure(**mw).ok());
  }
};

TEST(RankTest, ScoresAndOrdersMatches) {
  Metadata research{.name = "research", .display_name = "research", .description = "Find sources"};
  Metadata review{.name = "review", .display_name = "Research review"};
  Metadata other{.name = "other", .source = "research-lib", .allowed_tools = {"research_tool"}};
  // The exact name scores 120, the name contains the keyword for 80 and the display name for 60;
  // the description "Find sources" adds nothing.
  EXPECT_EQ(ScoreSkillMatch(research, "research"), 120 + 80 + 60);
  // An exact display match scores 110, plus 60 for display containment; the name "x" adds nothing.
  EXPECT_EQ(ScoreSkillMatch(Metadata{.name = "x", .display_name = "research"}, "research"), 110 + 60);
  // Only the display "Research review" contains the keyword once lower-cased, giving 60.
  EXPECT_EQ(ScoreSkillMatch(review, "research"), 60);
  // Only the allowed tool (20) and the source name "research-lib" (10) match.
  EXPECT_EQ(ScoreSkillMatch(other, "research"), 20 + 10);
  EXPECT_EQ(ScoreSkillMatch(other, ""), 1);
  // "none" scores 0 and is dropped, which leaves three entries ordered 260, 60 and 30.
  auto ranked = RankSkills({other, review, research, Metadata{.name = "none"}}, "research");
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].metadata.name, "research");
  EXPECT_EQ(ranked[1].metadata.name, "review");
  // With an empty keyword both entries score 1, so name order puts "a" first.
  auto ties = RankSkills({Metadata{.name = "b"}, Metadata{.name = "a"}}, "");
  EXPECT_EQ(ties[0].metadata.name, "a");
}

TEST_F(SkillToolsTest, FindListsRanksAndLimits) {
  for (std::string name : {"e", "d", "c", "b", "a"}) Write("skills/" + name + ".md", "x");
  Write("skills/research.md", "---\ndescription: Dig up sources\n---\n");
  Configure({{.path = "skills"}});
  // Six skills are listed by name order, cut to three, and the remaining count is 3.
  EXPECT_EQ(Call("find_skills", R"({"limit":3})").result,
            "- a [skills]\n- b [skills]\n- c [skills]\n... and 3 more. Narrow the keyword or increase limit.");
  // The padded upper-case keyword still matches after trimming and lower-casing, and only research
  // contains it.
  EXPECT_EQ(Call("find_skills", R"({"keyword":" RESEARCH "})").result, "- research [skills]: Dig up sources");
  EXPECT_EQ(Call("find_skills", R"({"keyword":"Nothing Here"})").result,
            "(no skills found matching keyword: Nothing Here)");
  // A filter the tool does not have is refused, not ignored for a full list.
  EXPECT_EQ(Call("find_skills", R"({"query":"research"})").error,
            R"(find_skills: unknown argument "query"; the arguments are: keyword, limit)");
  // Null values decode as unset, which gives the default listing that starts at "a".
  EXPECT_EQ(Call("find_skills", R"({"keyword":null,"limit":null})").result.substr(0, 13), "- a [skills]\n");
}

TEST_F(SkillToolsTest, FindWithoutCatalogueOrWithABrokenOne) {
  // Without a run start no catalogue is stored, and find reports that no skills are available.
  Configure({{.path = "skills"}}, /*run_start=*/false);
  EXPECT_EQ(Call("find_skills", "{}").result, "(no skills available)");
  // A stored value that does not decode turns into an error, not an empty list.
  run_.local->Set(core::kSkillToolMetadataKey, std::string("not json"));
  core::ToolResult broken = Call("find_skills", "{}");
  EXPECT_EQ(broken.error.rfind("find_skills: decode skills metadata: ", 0), 0u) << broken.error;
}

TEST_F(SkillToolsTest, ReadsDirectoryAndFileSkills) {
  Write("skills/research/SKILL.md", "\n---\nname: research\n---\nDo research.\n\n");
  Write("skills/notes.md", "Take notes.");
  Configure({{.path = "skills"}});
  const std::string root = dir_.path();
  // A name ending in ".md" still reaches the directory skill, and the body loses its leading and
  // trailing blank lines.
  EXPECT_EQ(Call("read_skill", R"({"name":"research.md"})").result,
            "<!-- source: skills -->\n<!-- path: " + root + "/skills/research/SKILL.md -->\n<!-- skill_dir: " + root +
                "/skills/research -->\n---\nname: research\n---\nDo research.");
  // A single-file skill has no skill_dir line.
  EXPECT_EQ(Call("read_skill", R"({"name":"notes"})").result,
            "<!-- source: skills -->\n<!-- path: " + root + "/skills/notes.md -->\nTake notes.");
}

TEST_F(SkillToolsTest, LaterSourceWinsWithOverrideLine) {
  Write("base/plan.md", "base plan");
  Write("mine/plan.md", "my plan");
  // Both sources hold plan.md; the later source "mine" answers, and the override flag from its
  // catalogue entry adds the override line.
  Configure({{.path = "base"}, {.path = "mine"}});
  std::string answer = Call("read_skill", R"({"name":"plan"})").result;
  EXPECT_NE(answer.find("<!-- source: mine -->"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<!-- override: this skill overrides a lower-priority version -->\nmy plan"), std::string::npos)
      << answer;
}

TEST_F(SkillToolsTest, FrontMatterNameFoundThroughTheEntryPath) {
  // Neither beta/SKILL.md nor beta.md exists, so only the catalogue entry's stored path can lead
  // to this file.
  Write("skills/alpha/SKILL.md", "---\nname: beta\n---\nbeta body");
  Configure({{.path = "skills"}});
  std::string answer = Call("read_skill", R"({"name":"beta"})").result;
  EXPECT_NE(answer.find("beta body"), std::string::npos) << answer;
}

TEST_F(SkillToolsTest, ReadsByNameWithoutARunStartLastSourceFirst) {
  Write("base/plan.md", "base plan");
  Write("mine/plan/SKILL.md", "my plan");
  // With no run start there is no preferred entry: sources are tried last to first and no override
  // line is printed.
  Configure({{.path = "base"}, {.path = "mine"}}, /*run_start=*/false);
  std::string answer = Call("read_skill", R"({"name":"plan"})").result;
  EXPECT_NE(answer.find("my plan"), std::string::npos);
  EXPECT_EQ(answer.find("override"), std::string::npos);
}

TEST_F(SkillToolsTest, NamesThatLeaveTheSourceAreUnknownSkills) {
  // secret.md lies outside the source "skills/inner", which is the target of both the relative and
  // the absolute escape attempts below.
  Write("secret.md", "private");
  Write("skills/inner/x.md", "x");
  Configure({{.path = "skills/inner"}});
  const struct {
    std::string args, error;
  } cases[] = {
      {R"({"name":"../../secret"})", R"(read_skill: skill "../../secret" not found)"},
      {R"({"name":")" + dir_.Join("secret") + R"("})", "read_skill: skill \"" + dir_.Join("secret") + "\" not found"},
      {R"({"name":"  "})", "read_skill: name is required"},
      {"{}", R"(read_skill: missing required argument "name"; the arguments are: name (required))"},
      {R"({"skill":"plan"})",
       R"(read_skill: unknown argument "skill"; missing required argument "name"; the arguments are: name (required))"},
      {R"({"name":"missing"})", R"(read_skill: skill "missing" not found)"},
  };
  for (const auto& c : cases) {
    core::ToolResult result = Call("read_skill", c.args);
    EXPECT_EQ(result.error, c.error) << c.args;
    // Every failure leaves the result text empty and fills only the error.
    EXPECT_EQ(result.result, "") << c.args;
  }
}

}  // namespace
}  // namespace kelvar::middleware::skill_tool
