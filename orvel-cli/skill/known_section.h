// -----------------------------------------------------------------------------
// File: known_section.h
// -----------------------------------------------------------------------------
//
// The known-data sections that the data commands write into installed skill
// files, so that a coding agent looks ids and ability codes up instead of
// guessing them: finding the installed files, rendering the Markdown, and
// replacing a section in place.
//
// A section starts at its marker heading ("# 已知数据", "# 已知能力") and runs
// to the end of the file. The marker counts only as a whole line: a heading
// such as "## 已知能力的 JSON 形式" in a skill's own text is not the section.
// Files are rewritten atomically with their permission bits. A skill file
// that is a symbolic link (a cloned repository may plant one pointing
// anywhere) is neither written nor read through: it is replaced by a regular
// file (mode 0644) made from the bundle's own text of that file, so no text
// of the link's target ends up in the skill. A skill folder on the way that
// is a link where none is followed is refused with a coded error
// (install_site.h: in the home, the folders above the tool's skill folder
// may be links into a dotfiles folder and are followed).
//
// Example:
//
//   auto found = skill::ResolveInstalledSkill("claude", /*global=*/false, home, cwd);
//   if (!found.ok()) return found.error();      // "未找到已安装 skill：ai=claude；..."
//   auto targets = skill::KnownDataTargets(found->site);
//   if (!targets.ok()) return targets.error();  // a skill folder that is a link
//   for (const auto& t : *targets) {
//     auto text = skill::RenderKnownDataMarkdown(context, t.scope, entry);
//     PLATFORM_RETURN_IF_ERROR(skill::ReplaceSection(t.path, *text, {"# 已知数据"}, bundled_text));
//   }
//
// Thread-safe; nothing is kept between calls.

#ifndef ORVEL_CLI_SKILL_KNOWN_SECTION_H_
#define ORVEL_CLI_SKILL_KNOWN_SECTION_H_

#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/skill/install_site.h"
#include "orvel-cli/skill/platform.h"
#include "platform/result.h"

namespace orvel::skill {

inline constexpr std::string_view kKnownDataMarker = "# 已知数据";

// Where the rendered data belongs: environment, cloud, merchant and project,
// the environment's host, and the names the configuration knows (may be "").
struct RenderContext {
  std::string env_name{};
  std::string cloud{};
  std::string merchant_id{};
  std::string project_id{};
  std::string env_host{};
  std::string merchant_name{};
  std::string project_name{};
};

// Which tables a known-data section holds.
enum class KnownDataScope { kBoth = 0, kDashboards = 1, kCharts = 2 };

// The lists to render: raw JSON arrays of objects with "name" and "id".
struct KnownDataLists {
  std::string updated_at{};
  std::string dashboards{};  // "" or a JSON array
  std::string charts{};
};

struct KnownDataTarget {
  std::string path;
  std::string rel;  // the path inside the bundle
  KnownDataScope scope;
};

// An installed skill found for a tool.
struct InstalledSkill {
  InstallSite site;     // below the project or the home directory
  bool global = false;  // found below the home directory
};

// Both trimmed: the id when the name is empty, the name when the id is,
// else "name (id)".
std::string LabelWithID(std::string_view name, std::string_view id);

// "\" doubled, "|" as "\|", CR and LF as blanks, then trimmed.
std::string EscapeMarkdownTableCell(std::string_view text);

// The six context lines ("> 环境信息" ... "> 更新时间: ..."), each ending in
// a line feed.
std::string RenderContextLines(const RenderContext& ctx, std::string_view updated_at);

// The "# 已知数据" section for `scope`. Fails with "解析 dashboards 失败: ..."
// or "解析 charts 失败: ..." when a list is not a JSON array of objects.
platform::Result<std::string> RenderKnownDataMarkdown(const RenderContext& ctx, KnownDataScope scope,
                                                      const KnownDataLists& lists);

// The installed skill of `ai` ("all" is not a tool): with `global` only under
// `home`, else under `cwd` first, then under `home`. Installed is what
// InstallSite::Find says (`cwd` counts as the home when it is the home).
// Errors: "未找到全局已安装 skill：ai=%s；已检查 %s" and
// "未找到已安装 skill：ai=%s；已检查 %s 和 %s" with the entry paths looked at;
// a link where none is followed, dangling or not, fails with the coded
// refusal instead of counting as no install (which would hand a project's
// update to the home's install).
platform::Result<InstalledSkill> ResolveInstalledSkill(std::string_view ai, bool global, const std::string& home,
                                                       const std::string& cwd);

// chart-data/SKILL.md (charts) then dashboard-data/SKILL.md (dashboards) of
// the install folder, those that exist (a link standing at the file counts,
// dangling or not: it is to be replaced). Fails with the coded refusal when
// a folder on the way to either file is a link (InstallSite::Look).
platform::Result<std::vector<KnownDataTarget>> KnownDataTargets(const InstallSite& site);

// Replaces the section of `path` that starts at the first whole line equal
// to one of `markers` (tried in order) by `section`; without such a line the
// section is appended after one empty line. The result is the text before
// the marker without trailing line feeds, two line feeds, the section
// without trailing line feeds, one line feed. `bundled` is the bundle's text
// of the file, which stands in for a file that is a symbolic link. Errors:
// "读取 skill 文档失败: ...", "写入 skill 文档失败: ...".
platform::Status ReplaceSection(const std::string& path, std::string_view section,
                                const std::vector<std::string_view>& markers, std::string_view bundled);

}  // namespace orvel::skill

#endif  // ORVEL_CLI_SKILL_KNOWN_SECTION_H_
