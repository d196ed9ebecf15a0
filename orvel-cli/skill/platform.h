// -----------------------------------------------------------------------------
// File: platform.h
// -----------------------------------------------------------------------------
//
// The coding-agent tools orvel-cli installs its skill bundle for: where each
// keeps skills (a root folder such as ".claude" and a skill folder below it)
// and the name of the entry file whose presence means "installed".
//
// Example:
//
//   auto type = skill::ParseAIType("copilot");           // or "unsupported ai type \"x\""
//   auto platform = skill::PlatformFor(*type);
//   platform->InstalledPath("/work/repo");  // "/work/repo/.github/prompts/orvel-cli/PROMPT.md"
//   auto tree = skill::AssetsForAI(*type);               // the default variant
//
// The table is constant; everything here is thread-safe.

#ifndef ORVEL_CLI_SKILL_PLATFORM_H_
#define ORVEL_CLI_SKILL_PLATFORM_H_

#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/assets/bundle.h"
#include "platform/result.h"

namespace orvel::skill {

// The --ai value naming one agent tool ("claude", "codex", ...) or "all".
using AIType = std::string;

class Platform {
 public:
  Platform(std::string ai, std::string root_dir, std::string skill_subdir, std::string entry_filename)
      : ai_(std::move(ai)),
        root_dir_(std::move(root_dir)),
        skill_subdir_(std::move(skill_subdir)),
        entry_filename_(std::move(entry_filename)) {}

  const std::string& EntryFilename() const { return entry_filename_; }
  // base/root_dir/skill_subdir, cleaned.
  std::string InstallDir(std::string_view base) const;
  // root_dir/skill_subdir, cleaned: the install folder relative to its base.
  std::string InstallSubdir() const;
  // InstallDir(base)/entry file.
  std::string InstalledPath(std::string_view base) const;
  const AIType& Type() const { return ai_; }

 private:
  AIType ai_;
  std::string root_dir_;
  std::string skill_subdir_;
  std::string entry_filename_;
};

// The 18 tool names in table order, then "all".
const std::vector<std::string>& SupportedAITypes();
// SupportedAITypes() joined by ", " (for help texts).
std::string SupportedAITypesText();
// The 18 tool names alone joined by ", ": the help of commands that write
// into one tool's install and refuse "all".
std::string SingleAITypesText();

// `text` when it equals one of SupportedAITypes() exactly (no trimming, case
// matters); else "unsupported ai type \"text\"".
platform::Result<AIType> ParseAIType(std::string_view text);

// The platform of one of the 18 tools; "all" and anything else give
// "unsupported ai type \"x\"".
platform::Result<Platform> PlatformFor(std::string_view ai);

// All 18 platforms in table order for "all", else PlatformFor(ai) alone.
platform::Result<std::vector<Platform>> PlatformsFor(std::string_view ai);

// The bundle variant for a tool: "codex" for codex, "default" for the rest.
platform::Result<assets::FileTree> AssetsForAI(std::string_view ai);

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_PLATFORM_H_
