/*
 * Tests for the catalogue loader and its settings: NormalizeConfig's refusals and defaults, how
 * LoadCatalogue scans and merges sources, how the enabled list filters entries, which files are
 * left unread, and how SkillsFromLocal reads the run store. Fixture tests write files with Write,
 * build settings with Settings and load through the provider from Scoped. Paths in the tests are
 * relative to the fixture's directory unless they are joined with dir_.
 */
#include "kelvar/middleware/skill_tool/catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvar/testing/skill_fixture.h"

namespace kelvar::middleware::skill_tool {
namespace {

using testing::SkillFixture;

// Reduces a catalogue to its skill names in catalogue order, so a whole expected ordering compares
// in one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<Metadata>& catalogue) {
  std::vector<std::string> names;
  for (const Metadata& m : catalogue) names.push_back(m.name);
  return names;
}

class CatalogueTest : public SkillFixture {};

TEST(ConfigTest, NormalisesOrRefusesSettings) {
  auto provider = std::make_shared<fennix::fileprovider::LocalFileProvider>(
      fennix::fileprovider::PermissionModel{"/tmp", {"/tmp"}, {"/tmp"}});
  // Each refused case carries the exact error text, and the cases follow the check order of
  // NormalizeConfig: a missing provider is reported before missing sources, and a bad enabled_path
  // only once both are present.
  const struct {
    std::string name;
    Config cfg;
    std::string error;
  } refused[] = {
      {"no provider", Config{.sources = {{.path = "s"}}}, "skilltool: Provider is required"},
      {"no sources", Config{.provider = provider}, "skilltool: at least one source is required"},
      {"only dot", Config{.provider = provider, .sources = {{.path = "."}, {.path = "  "}}},
       "skilltool: all sources are empty"},
      {"escaping source", Config{.provider = provider, .sources = {{.path = " ../shared "}}},
       "skilltool.source.path escapes workspace: ../shared"},
      {"absolute list", Config{.provider = provider, .sources = {{.path = "s"}}, .enabled_path = "/etc/list"},
       "skilltool.enabled_path must be relative: /etc/list"},
      {"escaping list", Config{.provider = provider, .sources = {{.path = "s"}}, .enabled_path = "a/../../x"},
       "skilltool.enabled_path escapes workspace: a/../../x"},
  };
  for (const auto& c : refused) {
    auto got = NormalizeConfig(c.cfg);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text(), c.error) << c.name;
  }

  // The accepted case shows the defaults. The absolute source is cleaned to /opt/team/skills and
  // named after its last element. "./mine/" becomes "mine", and its blank-padded name is trimmed.
  // A negative prompt_max_skills falls back to 64.
  auto cfg = NormalizeConfig(Config{.provider = provider,
                                    .sources = {{.path = "/opt/team//skills/"}, {.path = "./mine/", .name = " Me "}},
                                    .prompt_max_skills = -3,
                                    .find_tool_name = "  "});
  ASSERT_TRUE(cfg.ok()) << cfg.error().text();
  EXPECT_EQ(cfg->sources[0].path, "/opt/team/skills");
  EXPECT_EQ(cfg->sources[0].name, "skills");
  EXPECT_EQ(cfg->sources[1].path, "mine");
  EXPECT_EQ(cfg->sources[1].name, "Me");
  EXPECT_EQ(cfg->prompt_max_skills, 64);
  EXPECT_EQ(cfg->find_tool_name, "  ");  // only an empty name takes the default
  EXPECT_EQ(cfg->read_tool_name, "read_skill");
  // The default find description embeds read_tool_name, which here is itself defaulted to
  // read_skill.
  EXPECT_EQ(cfg->find_description,
            "Search available skills by keyword. Use this when you are unsure which skill matches the task, then "
            "call read_skill before doing the work.");
}

// Four names are expected, in name order. notes.txt, the Skills.MD index, the hidden .git folder
// and a folder without SKILL.md add nothing. report.old/SKILL.md yields "report" because its
// directory name loses its last extension.
TEST_F(CatalogueTest, ScansDirectoriesThenFilesInNameOrder) {
  Write("skills/b/SKILL.md", "b");
  Write("skills/a/SKILL.md", "a");
  Write("skills/c.md", "c");
  Write("skills/empty/readme.txt", "no skill here");
  Write("skills/Skills.MD", "the index, never a skill");
  Write("skills/notes.txt", "ignored");
  Write("skills/.git/SKILL.md", "hidden");
  Write("skills/report.old/SKILL.md", "old report");
  Config cfg = Settings({{.path = "skills"}});
  std::vector<Metadata> catalogue = LoadCatalogue(cfg, Scoped());
  EXPECT_EQ(Names(catalogue), (std::vector<std::string>{"a", "b", "c", "report"}));
  EXPECT_EQ(catalogue[0].path, "a/SKILL.md");
  EXPECT_EQ(catalogue[2].path, "c.md");
  EXPECT_EQ(catalogue[3].path, "report.old/SKILL.md");
  EXPECT_EQ(catalogue[0].source, "skills");
}

// dup exists in both sources, and in the second one both as dup/SKILL.md and as dup.md. The
// directory form from the later source fills the single catalogue slot and is marked as
// overriding. solo is found once and is not marked.
TEST_F(CatalogueTest, LaterSourceOverridesAndDirectoryBeatsFile) {
  Write("first/dup.md", "---\ndescription: first\n---\n");
  Write("second/dup/SKILL.md", "---\ndescription: second dir\n---\n");
  Write("second/dup.md", "---\ndescription: second file\n---\n");
  Write("second/solo.md", "solo");
  Config cfg = Settings({{.path = "first"}, {.path = dir_.Join("second")}});  // absolute: the configured provider
  std::vector<Metadata> catalogue = LoadCatalogue(cfg, Scoped());
  ASSERT_EQ(Names(catalogue), (std::vector<std::string>{"dup", "solo"}));
  EXPECT_EQ(catalogue[0].description, "second dir");
  EXPECT_TRUE(catalogue[0].overrides);
  EXPECT_EQ(catalogue[0].source, "second");
  EXPECT_FALSE(catalogue[1].overrides);
}

// alpha's front matter renames it beta, yet it is kept because the list names "alpha". Bullet
// marks, backticks, the .md suffix and padding are tolerated in list lines. delta is not listed
// and is dropped.
TEST_F(CatalogueTest, EnabledListFiltersByFileNameNotFrontMatterName) {
  Write("skills/alpha/SKILL.md", "---\nname: beta\n---\n");
  Write("skills/gamma.md", "g");
  Write("skills/delta.md", "d");
  Write("enabled.md", "# enabled skills\n- `alpha`\n  gamma.md  \n\n-beta\n");
  Config cfg = Settings({{.path = "skills"}});
  cfg.enabled_path = "enabled.md";
  EXPECT_EQ(Names(LoadCatalogue(cfg, Scoped())), (std::vector<std::string>{"beta", "gamma"}));

  // A list that enables nothing empties the catalogue. A list file that does not exist disables
  // filtering, and all three skills return.
  Write("enabled.md", "# nothing enabled\n");
  EXPECT_TRUE(LoadCatalogue(cfg, Scoped()).empty());
  cfg.enabled_path = "missing.md";
  EXPECT_EQ(LoadCatalogue(cfg, Scoped()).size(), 3u);
}

// A source that cannot be listed is skipped rather than failing the whole load.
TEST_F(CatalogueTest, UnlistableSourceContributesNothing) {
  Write("skills/a.md", "a");
  Config cfg = Settings({{.path = "missing"}, {.path = "skills"}});
  EXPECT_EQ(Names(LoadCatalogue(cfg, Scoped())), (std::vector<std::string>{"a"}));
}

// Links whose targets lie outside the source are not read, whether the link is a file or a
// directory's SKILL.md. A relative link to a file inside the source is kept under the link's own
// name. A file one byte over kMaxSkillFileBytes is dropped.
TEST_F(CatalogueTest, LinksOutOfTheSourceAndHugeFilesAreNotRead) {
  Write("secret.md", "---\ndescription: private notes\n---\n");
  Write("skills/fine.md", "fine");
  ASSERT_EQ(::symlink(dir_.Join("secret.md").c_str(), dir_.Join("skills/leak.md").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.Join("skills/linked").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir_.Join("secret.md").c_str(), dir_.Join("skills/linked/SKILL.md").c_str()), 0);
  Write("skills/inner.md", "inner");
  ASSERT_EQ(::symlink("inner.md", dir_.Join("skills/alias.md").c_str()), 0);  // stays inside: fine
  Write("skills/huge.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  Config cfg = Settings({{.path = "skills"}});
  EXPECT_EQ(Names(LoadCatalogue(cfg, Scoped())), (std::vector<std::string>{"alias", "fine", "inner"}));
}

// SkillsFromLocal yields an empty list for a null store, a missing key or a value of another type
// such as an int. It returns the entries of a stored vector, decodes a stored JSON string, and
// fails when that string is not valid JSON.
TEST(SkillsFromLocalTest, ReadsListOrJsonText) {
  core::MapLocalStore store;
  EXPECT_TRUE(SkillsFromLocal(nullptr)->empty());
  EXPECT_TRUE(SkillsFromLocal(&store)->empty());
  store.Set(core::kSkillToolMetadataKey, std::vector<Metadata>{{.name = "x"}});
  EXPECT_EQ(SkillsFromLocal(&store)->at(0).name, "x");
  store.Set(core::kSkillToolMetadataKey, std::string(R"([{"name":"y"}])"));
  EXPECT_EQ(SkillsFromLocal(&store)->at(0).name, "y");
  store.Set(core::kSkillToolMetadataKey, std::string("{"));
  EXPECT_FALSE(SkillsFromLocal(&store).ok());
  store.Set(core::kSkillToolMetadataKey, 42);
  EXPECT_TRUE(SkillsFromLocal(&store)->empty());
}

}  // namespace
}  // namespace kelvar::middleware::skill_tool
