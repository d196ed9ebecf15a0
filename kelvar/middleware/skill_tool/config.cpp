/*
 * Checks and completes the skill tool settings. NormalizeConfig validates the provider, the
 * sources and enabled_path, then fills empty tool names, blank descriptions and a non-positive
 * prompt limit with defaults. Finally it normalises each source through NormalizeSourcePath and
 * names it with DeriveSourceName when no name is given.
 */
#include "kelvar/middleware/skill_tool/config.h"

#include <utility>

#include "kelvar/memory/subpath.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::skill_tool {
namespace {

using platform::text::Trimmed;

constexpr int64_t kDefaultPromptMaxSkills = 64;
constexpr std::string_view kDefaultReadDescription =
    "Load a skill's full instructions by name. Call this before producing a deliverable so you can follow the "
    "skill's workflow and constraints.";

// "" drops the source.
platform::Result<std::string> NormalizeSourcePath(std::string_view raw) {
  // Blank and "." both return the empty string. Absolute paths are only cleaned, while relative
  // ones must stay inside the workspace, so " ../shared " fails.
  std::string path = Trimmed(raw);
  if (path.empty() || path == ".") return std::string();
  if (path.front() == '/') return platform::fs::Clean(path);
  return memory::NormalizeRelativeSubpath("skilltool.source.path", path);
}

}  // namespace

// Example: "/opt/team/skills" gives "skills", "mine" gives "mine", and "/" trims to nothing and
// gives "skills".
std::string DeriveSourceName(std::string_view path) {
  std::string_view p = platform::text::TrimSpace(path);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "skills";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

platform::Result<Config> NormalizeConfig(Config cfg) {
  if (cfg.provider == nullptr) return platform::Error("skilltool: Provider is required", platform::kInvalidArgument);
  if (cfg.sources.empty()) {
    return platform::Error("skilltool: at least one source is required", platform::kInvalidArgument);
  }
  auto enabled = memory::NormalizeRelativeSubpath("skilltool.enabled_path", cfg.enabled_path);
  if (!enabled.ok()) return enabled.error();
  cfg.enabled_path = std::move(*enabled);

  // read_tool_name is defaulted before the find description is built, so the default text names
  // the tool actually registered. The names are tested with empty(), so a blank-only name is kept
  // as given.
  if (cfg.find_tool_name.empty()) cfg.find_tool_name = "find_skills";
  if (cfg.read_tool_name.empty()) cfg.read_tool_name = "read_skill";
  if (platform::text::TrimSpace(cfg.find_description).empty()) {
    cfg.find_description =
        "Search available skills by keyword. Use this when you are unsure which skill matches "
        "the task, then call " +
        cfg.read_tool_name + " before doing the work.";
  }
  if (platform::text::TrimSpace(cfg.read_description).empty()) cfg.read_description = kDefaultReadDescription;
  if (cfg.prompt_max_skills < 1) cfg.prompt_max_skills = kDefaultPromptMaxSkills;

  std::vector<SourceConfig> sources;
  for (const SourceConfig& source : cfg.sources) {
    auto path = NormalizeSourcePath(source.path);
    if (!path.ok()) return path.error();
    // A dropped source leaves no entry; if every source is dropped, the check after the loop fails
    // instead.
    if (path->empty()) continue;
    std::string name = Trimmed(source.name);
    if (name.empty()) name = DeriveSourceName(*path);
    sources.push_back(SourceConfig{.path = std::move(*path), .name = std::move(name)});
  }
  if (sources.empty()) return platform::Error("skilltool: all sources are empty", platform::kInvalidArgument);
  cfg.sources = std::move(sources);
  return cfg;
}

}  // namespace kelvar::middleware::skill_tool
