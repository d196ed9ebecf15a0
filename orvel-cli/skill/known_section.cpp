/*
 * Renders known-data Markdown sections from raw JSON lists and splices them into installed skill
 * files. ParseItems turns a raw JSON array into sorted name/id items; WriteTable and
 * RenderContextLines build the text that RenderKnownDataMarkdown joins under kKnownDataMarker.
 * ResolveInstalledSkill picks an InstallSite (the project first, then the home, or only the home
 * when global). KnownDataTargets lists which data files exist there. ReplaceSection then rewrites
 * each such file, keeping everything above the first matching marker line.
 */
#include "orvel-cli/skill/known_section.h"
#include "platform/json/json.h"

#include <sys/stat.h>

#include <algorithm>

#include "orvel-cli/exact_json/exact_json.h"
#include "orvel-cli/skill/link_walk.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/text/utf8.h"

namespace orvel::skill {
namespace {

using platform::text::Trimmed;

using platform::Error;
using platform::Result;

// One table row; a number id keeps its JSON text as written, so 12.0 stays "12.0".
struct Item {
  std::string name;
  std::string id;
};

// Empty input and a JSON null root both give no items. Any other non-array root, or any non-object
// element, fails wrapped as "解析 <what> 失败". A missing member, or one of another kind, leaves its
// field empty instead of failing.
Result<std::vector<Item>> ParseItems(std::string_view raw, std::string_view what) {
  std::vector<Item> items;
  if (raw.empty()) return items;
  auto fail = [&](const Error& cause) { return platform::Wrap("解析 " + std::string(what) + " 失败", cause); };
  auto doc = exact_json::Document::Parse(raw);
  if (!doc.ok()) return fail(doc.error());
  const platform::json::RawIndex& index = doc->index();
  const uint32_t root = platform::json::RawIndex::kRoot;
  if (index.Kind(root) == exact_json::RawKind::kNull) return items;
  if (index.Kind(root) != exact_json::RawKind::kArray) {
    return fail(platform::json::CannotUnmarshal(platform::json::KindName(index.Kind(root)), "array"));
  }
  uint32_t v = index.FirstChild(root);
  // Walks the array by sibling links: v starts at the first child and Next advances it, with Count
  // bounding the loop.
  for (uint32_t k = 0; k < index.Count(root); ++k, v = index.Next(v)) {
    if (index.Kind(v) != exact_json::RawKind::kObject) {
      return fail(platform::json::CannotUnmarshal(platform::json::KindName(index.Kind(v)), "object"));
    }
    Item item;
    if (auto n = index.Member(v, "name"); n && index.Kind(*n) == exact_json::RawKind::kString) {
      item.name = Trimmed(index.String(*n));
    }
    if (auto id = index.Member(v, "id")) {
      // Only number and string ids are taken; a boolean or object id leaves id as "".
      if (index.Kind(*id) == exact_json::RawKind::kNumber) item.id = std::string(index.Raw(*id));
      if (index.Kind(*id) == exact_json::RawKind::kString) item.id = Trimmed(index.String(*id));
    }
    items.push_back(std::move(item));
  }
  // Sorting by name, then id, makes the table independent of the input order, and stable_sort
  // keeps exact duplicates in input order; [{b,2},{a,9},{a,1}] renders a/1, a/9, b/2.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.name != b.name ? a.name < b.name : a.id < b.id; });
  return items;
}

void WriteTable(std::string* out, std::string_view title, const std::vector<Item>& items) {
  out->append("## ").append(title).append("\n\n");
  // An empty list still gets its heading plus a one-line note, so the section shape stays the
  // same.
  if (items.empty()) {
    if (title == "Dashboard") {
      out->append("> 无 dashboard 数据\n");
    } else if (title == "Chart") {
      out->append("> 无 chart 数据\n");
    } else {
      out->append("> 无数据\n");
    }
    return;
  }
  out->append("| name | id |\n|------|----|\n");
  for (const Item& item : items) {
    out->append("| ")
        .append(EscapeMarkdownTableCell(item.name))
        .append(" | ")
        .append(EscapeMarkdownTableCell(item.id))
        .append(" |\n");
  }
}

// The offset of the first line that equals `marker` once its line end is
// cut, or npos.
size_t FindMarkerLine(std::string_view text, std::string_view marker) {
  // Cuts trailing CRs so CRLF files match; in "x\n# 已知数据\r\nold" the marker is found at offset 2.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == marker) return pos;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::string_view::npos;
}

// Cuts only LF; a trailing CR stays.
std::string_view TrimTrailingNewlines(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

}  // namespace

// ("Shop", " 42 ") gives "Shop (42)"; ("", "42") gives "42"; both empty gives "".
std::string LabelWithID(std::string_view name_in, std::string_view id_in) {
  std::string name = Trimmed(name_in);
  std::string id = Trimmed(id_in);
  if (name.empty()) return id;
  if (id.empty()) return name;
  return name + " (" + id + ")";
}

std::string EscapeMarkdownTableCell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '|') {
      out += "\\|";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Trimming after escaping also drops a trailing line break: "a|b\n" becomes "a\|b".
  return Trimmed(out);
}

std::string RenderContextLines(const RenderContext& ctx, std::string_view updated_at) {
  std::string out = "> 环境信息\n> Cloud: " + ctx.cloud + "\n";
  out +=
      ctx.env_host.empty() ? "> Env: " + ctx.env_name + "\n" : "> Env: " + ctx.env_name + " (" + ctx.env_host + ")\n";
  out += "> Merchant: " + LabelWithID(ctx.merchant_name, ctx.merchant_id) + "\n";
  out += "> Project: " + LabelWithID(ctx.project_name, ctx.project_id) + "\n";
  out += "> 更新时间: " + std::string(updated_at) + "\n";
  return out;
}

Result<std::string> RenderKnownDataMarkdown(const RenderContext& ctx, KnownDataScope scope,
                                            const KnownDataLists& lists) {
  auto dashboards = ParseItems(lists.dashboards, "dashboards");
  if (!dashboards.ok()) return dashboards.error();
  auto charts = ParseItems(lists.charts, "charts");
  if (!charts.ok()) return charts.error();
  // Layout: marker, blank line, context lines, blank line, then the tables.
  std::string out = std::string(kKnownDataMarker) + "\n\n" + RenderContextLines(ctx, lists.updated_at) + "\n";
  if (scope == KnownDataScope::kBoth || scope == KnownDataScope::kDashboards) {
    WriteTable(&out, "Dashboard", *dashboards);
    // The blank line between the tables is added only when both are written.
    if (scope == KnownDataScope::kBoth) out += "\n";
  }
  if (scope == KnownDataScope::kBoth || scope == KnownDataScope::kCharts) WriteTable(&out, "Chart", *charts);
  return out;
}

Result<InstalledSkill> ResolveInstalledSkill(std::string_view ai, bool global, const std::string& home,
                                             const std::string& cwd) {
  auto platform = PlatformFor(ai);
  if (!platform.ok()) return platform.error();
  const std::string home_entry = platform->InstalledPath(home);
  auto in_home = [&]() -> Result<InstallSite> { return InstallSite::Find(*platform, SkillBase{home, true}); };
  if (global) {
    auto site = in_home();
    if (!site.ok()) return site.error();
    if (!site->installed()) {
      return Error("未找到全局已安装 skill：ai=" + std::string(ai) + "；已检查 " + home_entry);
    }
    return InstalledSkill{*std::move(site), true};
  }
  // SkillBaseAt makes cwd count as the home when it leads to the home, so that install is found as
  // the home's site.
  auto local = InstallSite::Find(*platform, SkillBaseAt(cwd, home));
  if (!local.ok()) return local.error();
  if (local->installed()) return InstalledSkill{*std::move(local), false};
  auto site = in_home();
  if (!site.ok()) return site.error();
  if (site->installed()) return InstalledSkill{*std::move(site), true};
  // Both entry paths looked at are named, the project's first.
  return Error("未找到已安装 skill：ai=" + std::string(ai) + "；已检查 " + platform->InstalledPath(cwd) + " 和 " +
               home_entry);
}

Result<std::vector<KnownDataTarget>> KnownDataTargets(const InstallSite& site) {
  std::vector<KnownDataTarget> out;
  for (const auto& [rel, scope] : {std::pair{"chart-data/SKILL.md", KnownDataScope::kCharts},
                                   std::pair{"dashboard-data/SKILL.md", KnownDataScope::kDashboards}}) {
    // The first Look failure aborts the whole list, even if the other file would have been usable.
    auto entry = site.Look(rel);
    if (!entry.ok()) return entry.error();
    // A file that Look reports but IsSkillFile rejects is skipped without an error.
    if (IsSkillFile(*entry)) out.push_back(KnownDataTarget{site.PathOf(rel), rel, scope});
  }
  return out;
}

platform::Status ReplaceSection(const std::string& path, std::string_view section,
                                const std::vector<std::string_view>& markers, std::string_view bundled) {
  // A link may lead to any file (a private key, a profile): reading through
  // it would copy that file into the skill, writing through it would change
  // it. The bundle's own text takes its place.
  struct stat st {};
  // A failed lstat, such as for a missing file, counts as no link, so the read below reports the
  // error.
  const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  std::string content(bundled);
  if (!link) {
    // A link put there since the look above is refused, not read.
    auto read = platform::fs::ReadFileNoFollow(path);
    if (!read.ok()) return platform::Wrap("读取 skill 文档失败", read.error());
    content = std::move(*read);
  }
  std::string_view text = content;
  size_t at = std::string_view::npos;
  // Markers are tried in list order, and the first one found wins even if a later marker stands
  // higher in the text.
  for (std::string_view marker : markers) {
    at = FindMarkerLine(text, marker);
    if (at != std::string_view::npos) break;
  }
  // With "body\n\n\n# 已知数据\nold" and section "S\n\n", the result is "body\n\nS\n". Without a
  // marker the whole text is kept and the section appended.
  std::string_view kept = TrimTrailingNewlines(at == std::string_view::npos ? text : text.substr(0, at));
  std::string next = std::string(kept) + "\n\n" + std::string(TrimTrailingNewlines(section)) + "\n";
  // The replacement keeps a regular file's mode; a link's gets 0644.
  if (platform::Status w = platform::fs::AtomicReplace(path, next); !w.ok()) {
    return platform::Wrap("写入 skill 文档失败", w.error());
  }
  return platform::OkStatus();
}

}  // namespace orvel::skill
