/*
 * Maps each supported agent-tool name to where its skill bundle is installed and to the entry file
 * that marks it installed, all read from one fixed table. The table is built once on first use and
 * never changes, and its row order sets the order of the listed names and of the platforms
 * returned for "all". Lookups compare names exactly. A name missing from the table, or "all" where
 * one tool is needed, gives the same unsupported-type error. Install paths are joined from a
 * caller's base, the tool's root folder, its skill folder and the entry file.
 */
#include "orvel-cli/skill/platform.h"

#include "platform/fs/path.h"
#include "platform/text/join.h"
#include "platform/text/quote.h"

namespace orvel::skill {
namespace {

const std::vector<Platform>& Table() {
  // A function-local static is built on the first call, and the language makes that first build
  // thread-safe. Each row follows the Platform constructor's order: type, root folder, skill
  // folder, entry file.
  static const std::vector<Platform> table = {
      {"claude", ".claude", "skills/orvel-cli", "SKILL.md"},
      {"cursor", ".cursor", "skills/orvel-cli", "SKILL.md"},
      {"windsurf", ".windsurf", "skills/orvel-cli", "SKILL.md"},
      {"antigravity", ".agents", "skills/orvel-cli", "SKILL.md"},
      {"copilot", ".github", "prompts/orvel-cli", "PROMPT.md"},
      {"kiro", ".kiro", "steering/orvel-cli", "SKILL.md"},
      {"codex", ".codex", "skills/orvel-cli", "SKILL.md"},
      {"qoder", ".qoder", "skills/orvel-cli", "SKILL.md"},
      {"roocode", ".roo", "skills/orvel-cli", "SKILL.md"},
      {"gemini", ".gemini", "skills/orvel-cli", "SKILL.md"},
      {"trae", ".trae", "skills/orvel-cli", "SKILL.md"},
      {"opencode", ".opencode", "skills/orvel-cli", "SKILL.md"},
      {"continue", ".continue", "skills/orvel-cli", "SKILL.md"},
      {"codebuddy", ".codebuddy", "skills/orvel-cli", "SKILL.md"},
      {"droid", ".factory", "skills/orvel-cli", "SKILL.md"},
      {"kilocode", ".kilocode", "skills/orvel-cli", "SKILL.md"},
      {"warp", ".warp", "skills/orvel-cli", "SKILL.md"},
      {"augment", ".augment", "skills/orvel-cli", "SKILL.md"},
  };
  return table;
}

platform::Error Unsupported(std::string_view text) {
  return platform::Error("unsupported ai type " + platform::text::Quote(text));
}

}  // namespace

std::string Platform::InstallDir(std::string_view base) const {
  return platform::fs::Join({base, root_dir_, skill_subdir_});
}

std::string Platform::InstallSubdir() const { return platform::fs::Join({root_dir_, skill_subdir_}); }

std::string Platform::InstalledPath(std::string_view base) const {
  return platform::fs::Join({InstallDir(base), entry_filename_});
}

const std::vector<std::string>& SupportedAITypes() {
  // "all" is appended after the table's names, so ParseAIType accepts it even though no Platform
  // row matches it.
  static const std::vector<std::string> types = [] {
    std::vector<std::string> out;
    for (const Platform& p : Table()) out.push_back(p.Type());
    out.push_back("all");
    return out;
  }();
  return types;
}

std::string SupportedAITypesText() { return platform::text::Join(SupportedAITypes(), ", "); }

std::string SingleAITypesText() {
  std::vector<std::string> tools;
  for (const Platform& p : Table()) tools.push_back(p.Type());
  return platform::text::Join(tools, ", ");
}

platform::Result<AIType> ParseAIType(std::string_view text) {
  for (const std::string& t : SupportedAITypes()) {
    if (t == text) return t;
  }
  return Unsupported(text);
}

platform::Result<Platform> PlatformFor(std::string_view ai) {
  for (const Platform& p : Table()) {
    if (p.Type() == ai) return p;
  }
  return Unsupported(ai);
}

platform::Result<std::vector<Platform>> PlatformsFor(std::string_view ai) {
  // "all" is checked first because it has no table row and PlatformFor would reject it.
  if (ai == "all") return Table();
  auto one = PlatformFor(ai);
  if (!one.ok()) return one.error();
  return std::vector<Platform>{*one};
}

platform::Result<assets::FileTree> AssetsForAI(std::string_view ai) {
  // Exactly one tool name gets a bundle variant of its own, named like the tool. Every other
  // string, including "all" and unknown names, gets "default" with no error raised here.
  return assets::SkillVariant(ai == "codex" ? "codex" : "default");
}

}  // namespace orvel::skill
