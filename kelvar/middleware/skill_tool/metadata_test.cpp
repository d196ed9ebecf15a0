/*
 * Tests the skill-name rules, front-matter parsing with its fallbacks, and decoding of the
 * catalogue's JSON text.
 */
#include "kelvar/middleware/skill_tool/metadata.h"

#include <gtest/gtest.h>

namespace kelvar::middleware::skill_tool {
namespace {

// ".git" normalises to nothing, and a capitalised ".MD" is not taken as the Markdown suffix but
// treated as an ordinary last extension.
TEST(SkillNameTest, NormalisesFileAndAskedNames) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"research", "research"},
      {" design-review.md ", "design-review"},
      {"notes.final.md", "notes"},
      {"report.txt", "report"},
      {".git", ""},
      {"team/guide.md", "team/guide"},
      {"Mixed.Case.MD", "Mixed.Case"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSkillName(c.in), c.want) << c.in;
}

TEST(ParseMetadataTest, FrontMatterFillsTheEntry) {
  // The text uses CRLF line ends throughout, and the front-matter name "beta.md" overrides the
  // logical name "alpha". Quoted values are trimmed, the blank metadata key is dropped, and the
  // number 3 arrives as the text "3".
  const std::string text =
      "---\r\nname: beta.md\r\ndescription: '  Plans things  '\r\nlicense: MIT\r\ncompatibility: any\r\n"
      "allowed-tools: read,  write\r\nmetadata:\r\n  owner: ' team '\r\n  ' ': dropped\r\n  level: 3\r\n"
      "deprecated: true\r\n---\r\n# Body\r\n";
  Metadata m = ParseMetadata(text, "alpha");
  EXPECT_EQ(m.name, "beta");
  EXPECT_EQ(m.display_name, "beta");
  EXPECT_EQ(m.description, "Plans things");
  EXPECT_EQ(m.license, "MIT");
  EXPECT_EQ(m.compatibility, "any");
  EXPECT_EQ(m.allowed_tools, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(m.metadata, (std::map<std::string, std::string>{{"level", "3"}, {"owner", "team"}}));
  EXPECT_TRUE(m.deprecated);
  EXPECT_FALSE(m.overrides);
}

TEST(ParseMetadataTest, AllowedToolsAsTextOrList) {
  // Comma and whitespace separators mix freely in the text form. In the list form, blank items are
  // dropped after trimming. A mapping gives no tools.
  EXPECT_EQ(ParseMetadata("---\nallowed-tools: a, b  c\n---\n", "x").allowed_tools,
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ParseMetadata("---\nallowed-tools: [a, ' b ', '']\n---\n", "x").allowed_tools,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ParseMetadata("---\nallowed-tools: {a: 1}\n---\n", "x").allowed_tools.empty());
}

TEST(ParseMetadataTest, WithoutUsableFrontMatterOnlyTheNameIsKnown) {
  // Each text must fall back to just the logical name, with display_name set to it and every other
  // field empty.
  const std::string_view texts[] = {
      "no front matter\n",
      "---\nname: other\n---",          // the closing marker needs its line feed
      "---\nname: other\n",             // never closed
      "---\nname: [unclosed\n---\n",    // not YAML
      "---\nname: {a: b}\n---\n",       // a mapping where text belongs
      "---\ndeprecated: maybe\n---\n",  // not a boolean
      " ---\nname: other\n---\n",       // does not start the file
  };
  for (std::string_view text : texts) {
    Metadata m = ParseMetadata(text, "alpha");
    EXPECT_EQ(m, (Metadata{.name = "alpha", .display_name = "alpha"})) << text;
  }
}

TEST(ParseMetadataTest, DisplayNameKeptApartFromName) {
  // display_name is trimmed and kept apart from name. An empty front matter still sets the display
  // name to the logical name.
  Metadata m = ParseMetadata("---\ndisplay_name: ' Design Review '\n---\n", "design-review");
  EXPECT_EQ(m.name, "design-review");
  EXPECT_EQ(m.display_name, "Design Review");
  EXPECT_EQ(ParseMetadata("---\n---\nbody", "x").display_name, "x");
}

TEST(CatalogueTextTest, ReadsEntriesAndRefusesOtherShapes) {
  std::vector<Metadata> catalogue{{.name = "a",
                                   .display_name = "A",
                                   .path = "a/SKILL.md",
                                   .source = "s",
                                   .allowed_tools = {"t"},
                                   .metadata = {{"k", "v"}},
                                   .overrides = true},
                                  {.name = "b"}};
  // Members missing from the JSON, such as b's fields beyond name, decode to their empty defaults,
  // so the decoded list equals the one built above.
  const std::string text = R"([{"name":"a","display_name":"A","path":"a/SKILL.md","source":"s","allowed_tools":["t"],)"
                           R"("metadata":{"k":"v"},"overrides":true},{"name":"b"}])";
  auto back = DecodeCatalogue(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, catalogue);
  // Refused inputs: an object instead of an array, a number where name needs a string, and text
  // that is not JSON.
  EXPECT_FALSE(DecodeCatalogue("{}").ok());
  EXPECT_FALSE(DecodeCatalogue(R"([{"name":5}])").ok());
  EXPECT_FALSE(DecodeCatalogue("[").ok());
}

}  // namespace
}  // namespace kelvar::middleware::skill_tool
