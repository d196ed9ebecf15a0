// -----------------------------------------------------------------------------
// File: config.h
// -----------------------------------------------------------------------------
//
// Settings of the skill tool: where skills are kept (one or more sources, a
// later one winning over an earlier one), an optional list of enabled skills
// in the workspace, and how the prompt section and the two tools are named
// and described. `NormalizeConfig` checks them and fills the defaults.
//
// Example:
//
//   Config cfg{.provider = files, .sources = {{.path = "/opt/team/skills"}, {.path = "skills"}}};
//   auto normal = NormalizeConfig(cfg);   // names "skills" and "skills", tools find_skills/read_skill
//
// Plain values; no locks.

#ifndef KELVAR_MIDDLEWARE_SKILL_TOOL_CONFIG_H_
#define KELVAR_MIDDLEWARE_SKILL_TOOL_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "platform/result.h"

namespace kelvar::middleware::skill_tool {

// One skill source. Settings keys in the comments.
struct SourceConfig {
  std::string path{};  // "path": absolute, or relative to the agent workspace
  std::string name{};  // "name": derived from the path when blank
};

struct Config {
  // Required; not serialised.
  std::shared_ptr<const fennix::fileprovider::FileProvider> provider{};
  std::vector<SourceConfig> sources{};  // "sources": at least one; later wins
  std::string enabled_path{};           // "enabled_path": workspace-relative list of enabled skills
  bool disable_system_prompt = false;   // "disable_system_prompt"
  int64_t prompt_max_skills = 0;        // "prompt_max_skills": below 1 means 64
  std::string find_tool_name{};         // "find_tool_name": empty means "find_skills"
  std::string read_tool_name{};         // "read_tool_name": empty means "read_skill"
  std::string find_description{};       // "find_description": blank means the default
  std::string read_description{};       // "read_description": blank means the default
};

// The settings checked and completed, in this order: a provider
// ("skilltool: Provider is required"), at least one source ("skilltool: at
// least one source is required"), a relative enabled_path that stays in the
// workspace, the defaults, then each source: absolute paths cleaned, relative
// ones kept in the workspace, blank and "." dropped, names derived when
// blank; "skilltool: all sources are empty" when none is left.
platform::Result<Config> NormalizeConfig(Config cfg);

// The last element of `path` with its surrounding blanks and slashes removed;
// "skills" when nothing remains.
std::string DeriveSourceName(std::string_view path);

}  // namespace kelvar::middleware::skill_tool

#endif  // KELVAR_MIDDLEWARE_SKILL_TOOL_CONFIG_H_
