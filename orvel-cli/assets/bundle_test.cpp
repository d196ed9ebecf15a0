/*
 * Checks both bundle variants. Both must hold the same 29 files, and rendering must leave no
 * markers. The walk must list each directory before its contents. Two data skills must carry a
 * given section. The reference's problems table must name every error code from errcode. FilePaths
 * drops directory entries so file lists can be compared.
 */
#include "orvel-cli/assets/bundle.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvel-cli/errcode/errcode.h"

namespace orvel::assets {
namespace {

// Keeps Entries order, so comparing two results also checks that both variants list files in the
// same order.
std::vector<std::string> FilePaths(const FileTree& tree) {
  std::vector<std::string> out;
  for (const TreeEntry& e : tree.Entries()) {
    if (!e.is_dir) out.push_back(e.path);
  }
  return out;
}

TEST(BundleTest, VariantsHoldTheSameFilesAndDifferOnlyWhereTheToolIsNamed) {
  auto codex = SkillVariant("codex");
  auto other = SkillVariant("default");
  ASSERT_TRUE(codex.ok() && other.ok());
  ASSERT_EQ(FilePaths(*codex), FilePaths(*other));
  ASSERT_EQ(FilePaths(*codex).size(), 29u);
  int differing = 0;
  for (const std::string& path : FilePaths(*codex)) {
    // Dereferences without checking; this is sound because each path came from the tree itself.
    std::string a = *codex->ReadFile(path);
    std::string b = *other->ReadFile(path);
    if (a != b) ++differing;
    // Neither variant may keep a raw placeholder or a codex marker after rendering.
    for (const std::string* text : {&a, &b}) {
      EXPECT_EQ(text->find("{{AI}}"), std::string::npos) << path;
      EXPECT_EQ(text->find("@codex"), std::string::npos) << path;
    }
    if (path.ends_with("SKILL.md")) {
      EXPECT_TRUE(a.starts_with("---\nname: ")) << path;
    }
  }
  // Exactly 14 of the 29 files must name the agent tool.
  EXPECT_EQ(differing, 14);
  std::string root = *codex->ReadFile("SKILL.md");
  // Only codex keeps the "@codex " front-matter line, so only its root SKILL.md has the short
  // description.
  EXPECT_NE(root.find("  short-description: "), std::string::npos);
  EXPECT_NE(root.find("--ai codex"), std::string::npos);
  EXPECT_EQ(other->ReadFile("SKILL.md")->find("short-description"), std::string::npos);
}

TEST(BundleTest, WalkListsEachDirectoryBeforeItsContentsInByteOrder) {
  auto tree = SkillVariant("default");
  ASSERT_TRUE(tree.ok());
  const auto& entries = tree->Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().path, "SKILL.md");  // "S" sorts before lower-case names
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t slash = entries[i].path.rfind('/');
    if (slash == std::string::npos) continue;
    std::string parent = entries[i].path.substr(0, slash);
    bool seen = false;
    // Looks for the parent as a directory entry earlier in the list, proving it precedes its
    // contents.
    for (size_t j = 0; j < i; ++j) seen = seen || (entries[j].is_dir && entries[j].path == parent);
    EXPECT_TRUE(seen) << entries[i].path;
  }
  EXPECT_FALSE(tree->ReadFile("missing.md").ok());
  // "scripts" is a directory, so reading it as a file must fail.
  EXPECT_FALSE(tree->ReadFile("scripts").ok());
}

TEST(BundleTest, KnownDataSkillsEndInThePlaceholderSection) {
  auto tree = SkillVariant("default");
  ASSERT_TRUE(tree.ok());
  for (const char* path : {"chart-data/SKILL.md", "dashboard-data/SKILL.md"}) {
    std::string text = *tree->ReadFile(path);
    // The heading is matched with newlines on both sides, so it must stand as a whole line.
    size_t at = text.find("\n# 已知数据\n");
    ASSERT_NE(at, std::string::npos) << path;
    // The update command must appear after the heading, not anywhere in the file.
    EXPECT_NE(text.find("big_data update_skill", at), std::string::npos) << path;
  }
  EXPECT_EQ(tree->ReadFile("game_operation/SKILL.md")->find("\n# 已知能力\n"), std::string::npos);
}

// An agent that meets a code looks it up in the reference's table of
// problems: every code the program prints has a row there.
TEST(BundleTest, TheReferenceTellsWhatToDoForEveryCode) {
  // Coded errors and not-found codes are checked together.
  std::vector<std::string_view> codes(errcode::kCodedErrorCodes.begin(), errcode::kCodedErrorCodes.end());
  codes.insert(codes.end(), errcode::kNotFoundCodes.begin(), errcode::kNotFoundCodes.end());
  for (const char* variant : {"codex", "default"}) {
    auto tree = SkillVariant(variant);
    ASSERT_TRUE(tree.ok());
    const std::string reference = *tree->ReadFile("references/cli-reference.md");
    const size_t table = reference.find("## Common problems");
    ASSERT_NE(table, std::string::npos) << variant;
    // The section runs to the next "## " heading. If there is none, find returns npos, and substr
    // clamps to the end of the text.
    const std::string problems = reference.substr(table, reference.find("\n## ", table + 1) - table);
    for (std::string_view code : codes) {
      // Each code must appear bracketed inside backticks, e.g. `[code]`, not just as a bare word.
      EXPECT_NE(problems.find("`[" + std::string(code) + "]`"), std::string::npos) << variant << ": " << code;
    }
  }
}

}  // namespace
}  // namespace orvel::assets
