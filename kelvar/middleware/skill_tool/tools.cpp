/*
 * Implements the find and read skill tools. Both load the catalogue stored in the run's local
 * store through SkillsFromLocal. Find scores each entry against the keyword, sorts the scores
 * through RankSkills and prints the top entries with the prompt's one-line format. Read matches
 * the name to a catalogue entry, orders the sources with that entry's own source first, and tries
 * a few candidate files in each source through ReadFromSource until one reads. MakeTools captures
 * a single shared const copy of the config in both tool closures, and every failure goes into the
 * result's error text, not the returned status.
 */
#include "kelvar/middleware/skill_tool/tools.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kelvar/middleware/skill_tool/prompt.h"
#include "kelvar/tool/func_definition.h"
#include "kelvar/tool/result.h"
#include "platform/fs/path.h"
#include "platform/text/join.h"
#include "platform/text/quote.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::skill_tool {
namespace {

using platform::text::TrimSpace;

// Find arguments decoded from the call's JSON; a limit below 1 falls back to kDefaultFindLimit.
struct FindArgs {
  std::string keyword;
  int64_t limit = 0;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Keyword", &FindArgs::keyword,
              {.json = "keyword",
               .description = "Keyword to search in skill name, display name, description, or allowed tools."}),
        Field("Limit", &FindArgs::limit, {.json = "limit", .description = "Maximum number of skills to return."}));
  }
};

// The only read argument, and it is marked required, so a call without it is refused while
// decoding.
struct ReadArgs {
  std::string name;

  static auto Fields() {
    using tool::Field;
    return tool::Fields(
        Field("Name", &ReadArgs::name,
              {.json = "name", .description = "Skill name, for example research or design-review.", .required = true}));
  }
};

// What read_skill found.
struct ReadResult {
  // Metadata parsed from the file read, with its path and source set from where it was found.
  Metadata metadata;
  std::string content;
  SourceConfig source;
  // Absolute path of the file; it stays empty if the provider cannot resolve the path, and its
  // header line is then left out.
  std::string abs_path;
  // Set only for SKILL.md files: the folder that holds the file.
  std::string skill_dir;
  std::string abs_skill_dir;
};

constexpr int64_t kDefaultFindLimit = 20;

std::string Lowered(std::string_view s) { return platform::text::ToLower(s); }

// Source names are compared trimmed and lower-cased, so " Team " matches "team".
std::string SourceLookup(std::string_view name) { return Lowered(TrimSpace(name)); }

bool Contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// A name that could step out of its source is no skill name.
bool IsConfinedName(std::string_view name) {
  // Empty and absolute names are refused, and so is any name with a ".." segment: "a/../b" fails
  // while "a/b" passes.
  if (name.empty() || name.front() == '/') return false;
  for (const std::string& part : platform::text::SplitNonEmpty(name, '/')) {
    if (part == "..") return false;
  }
  return true;
}

std::string FindTool(const Config& cfg, const tool::Request& request, const FindArgs& args, core::ToolResult* result) {
  auto catalogue = SkillsFromLocal(request.Local());
  if (!catalogue.ok()) {
    result->error = cfg.find_tool_name + ": decode skills metadata: " + catalogue.error().text();
    return "";
  }
  if (catalogue->empty()) return "(no skills available)";
  // The keyword is trimmed once. It is lower-cased only for scoring, so the no-match message
  // echoes it as typed, such as "Nothing Here".
  std::string keyword(TrimSpace(args.keyword));
  std::vector<RankedSkill> ranked = RankSkills(*catalogue, Lowered(keyword));
  if (ranked.empty()) {
    return keyword.empty() ? "(no skills available)" : "(no skills found matching keyword: " + keyword + ")";
  }
  // For example, a limit of 3 over 6 ranked entries lists three lines and then "... and 3 more".
  int64_t limit = args.limit < 1 ? kDefaultFindLimit : args.limit;
  size_t shown = std::min(ranked.size(), static_cast<size_t>(limit));
  std::vector<std::string> lines;
  for (size_t i = 0; i < shown; ++i) lines.push_back("- " + FormatPromptSkillLine(ranked[i].metadata));
  if (shown < ranked.size()) {
    lines.push_back("... and " + std::to_string(ranked.size() - shown) +
                    " more. Narrow the keyword or increase limit.");
  }
  return platform::text::Join(lines, "\n");
}

// The sources to try: the preferred entry's own source first, then every
// source from the last to the first.
std::vector<SourceConfig> ResolveSourceOrder(const Config& cfg, const std::optional<Metadata>& preferred) {
  std::vector<SourceConfig> order;
  if (preferred && !TrimSpace(preferred->source).empty()) {
    std::string wanted = SourceLookup(preferred->source);
    // The search runs from the last source, so when two sources share a name the later,
    // higher-priority one is chosen.
    for (auto it = cfg.sources.rbegin(); it != cfg.sources.rend(); ++it) {
      if (SourceLookup(it->name) == wanted) {
        order.push_back(*it);
        break;
      }
    }
  }
  for (auto it = cfg.sources.rbegin(); it != cfg.sources.rend(); ++it) {
    // The source already placed first is skipped, matched by both name and path, so it is not
    // tried twice.
    if (!order.empty() && order.front().name == it->name && order.front().path == it->path) continue;
    order.push_back(*it);
  }
  return order;
}

std::optional<ReadResult> ReadFromSource(const fennix::fileprovider::FileProvider& files, const SourceConfig& source,
                                         const std::string& name, const std::optional<Metadata>& preferred) {
  std::vector<std::string> candidates;
  // The catalogue entry's stored path is tried first, but only when the entry belongs to this
  // source and the path stays confined. This is how a skill whose front matter names it "beta"
  // inside folder "alpha" is still found by "beta".
  if (preferred && SourceLookup(preferred->source) == SourceLookup(source.name) && !preferred->path.empty() &&
      IsConfinedName(preferred->path)) {
    candidates.push_back(platform::fs::Join({source.path, preferred->path}));
  }
  // Next come the directory form name/SKILL.md and then the single-file form name.md.
  candidates.push_back(platform::fs::Join({source.path, name, "SKILL.md"}));
  candidates.push_back(platform::fs::Join({source.path, name + ".md"}));
  for (const std::string& file : candidates) {
    auto text = ReadSkillFile(files, source.path, file);
    // A candidate that fails to read is skipped without error; only when every candidate fails
    // does the caller move on to the next source.
    if (!text.ok()) continue;
    ReadResult found;
    const bool is_skill_md = platform::fs::Base(file) == "SKILL.md";
    // The logical name is the folder name for a SKILL.md file and the file name without its last
    // extension otherwise: "skills/research/SKILL.md" gives "research" and "skills/notes.md" gives
    // "notes".
    std::string logical = is_skill_md ? platform::fs::Base(platform::fs::Dir(file)) : platform::fs::Base(file);
    if (!is_skill_md) {
      if (size_t dot = logical.rfind('.'); dot != std::string::npos) logical.resize(dot);
    }
    found.metadata = ParseMetadata(*text, logical);
    found.metadata.path = RelativeSkillPath(source.path, file);
    found.metadata.source = source.name;
    // The override flag comes from the catalogue entry, not from this read, so with no catalogue
    // entry no override line is printed.
    if (preferred) found.metadata.overrides = preferred->overrides;
    if (auto abs = files.AbsPath(file); abs.ok()) found.abs_path = *abs;
    if (is_skill_md) {
      found.skill_dir = platform::fs::Dir(file);
      if (auto abs = files.AbsPath(found.skill_dir); abs.ok()) found.abs_skill_dir = *abs;
    }
    found.content = std::move(*text);
    found.source = source;
    return found;
  }
  return std::nullopt;
}

std::string FormatReadResult(const Config& cfg, const ReadResult& r) {
  // The header lines are HTML comments placed before the trimmed skill body.
  std::vector<std::string> lines{"<!-- source: " + r.source.name + " -->"};
  if (!r.abs_path.empty()) lines.push_back("<!-- path: " + r.abs_path + " -->");
  if (!r.abs_skill_dir.empty()) {
    lines.push_back("<!-- skill_dir: " + r.abs_skill_dir + " -->");
  } else if (!r.skill_dir.empty()) {
    // When ReadFromSource could not resolve the folder, the config's main provider is tried before
    // the skill_dir line is dropped.
    if (auto abs = cfg.provider->AbsPath(r.skill_dir); abs.ok()) lines.push_back("<!-- skill_dir: " + *abs + " -->");
  }
  if (r.metadata.overrides) lines.push_back("<!-- override: this skill overrides a lower-priority version -->");
  lines.emplace_back(TrimSpace(r.content));
  return platform::text::Join(lines, "\n");
}

std::string ReadTool(const Config& cfg, const FileProviderPtr& scoped, const tool::Request& request,
                     const ReadArgs& args, core::ToolResult* result) {
  std::string name = NormalizeSkillName(args.name);
  // A name that normalises to empty, such as all spaces, is answered with "name is required".
  if (name.empty()) {
    result->error = cfg.read_tool_name + ": name is required";
    return "";
  }
  auto catalogue = SkillsFromLocal(request.Local());
  if (!catalogue.ok()) {
    result->error = cfg.read_tool_name + ": decode skills metadata: " + catalogue.error().text();
    return "";
  }
  std::optional<ReadResult> found;
  // A name that is not confined skips every lookup and falls through to the same "not found"
  // answer as an unknown skill.
  if (IsConfinedName(name)) {
    std::optional<Metadata> preferred;
    // The first catalogue entry whose normalised name matches becomes the preferred entry.
    for (const Metadata& m : *catalogue) {
      if (NormalizeSkillName(m.name) == name) {
        preferred = m;
        break;
      }
    }
    for (const SourceConfig& source : ResolveSourceOrder(cfg, preferred)) {
      // Each source is read through the provider that ProviderForSource picks for its path; the
      // loop stops at the first source that yields a file.
      found = ReadFromSource(*ProviderForSource(cfg, scoped, source.path), source, name, preferred);
      if (found) break;
    }
  }
  if (!found) {
    result->error = cfg.read_tool_name + ": skill " + platform::text::Quote(name) + " not found";
    return "";
  }
  return FormatReadResult(cfg, *found);
}

}  // namespace

int64_t ScoreSkillMatch(const Metadata& m, std::string_view keyword) {
  // An empty keyword scores every entry 1, so all of them are kept and ordering falls to the
  // names.
  if (keyword.empty()) return 1;
  const std::string name = Lowered(m.name);
  const std::string display = Lowered(m.display_name);
  int64_t score = 0;
  // An exact name match outranks an exact display match, and the containment bonuses then add up.
  // For example, name and display both "research" against "research" gives 120 + 80 + 60 = 260.
  if (name == keyword) {
    score = 120;
  } else if (display == keyword) {
    score = 110;
  }
  if (Contains(name, keyword)) score += 80;
  if (!display.empty() && Contains(display, keyword)) score += 60;
  if (std::string d = Lowered(m.description); !d.empty() && Contains(d, keyword)) score += 30;
  // The allowed tools are joined with spaces, so the keyword can match inside any single tool
  // name.
  if (std::string t = Lowered(platform::text::Join(m.allowed_tools, " ")); !t.empty() && Contains(t, keyword)) {
    score += 20;
  }
  if (std::string s = Lowered(m.source); !s.empty() && Contains(s, keyword)) score += 10;
  return score;
}

std::vector<RankedSkill> RankSkills(const std::vector<Metadata>& catalogue, std::string_view keyword) {
  std::vector<RankedSkill> ranked;
  for (const Metadata& m : catalogue) {
    if (int64_t score = ScoreSkillMatch(m, keyword); score > 0) ranked.push_back({m, score});
  }
  // Ties in score are broken by name, so the result does not depend on the catalogue's order
  // unless two entries share both score and name.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedSkill& a, const RankedSkill& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.metadata.name < b.metadata.name;
  });
  return ranked;
}

std::vector<tool::DefinitionPtr> MakeTools(const Config& cfg, FileProviderPtr scoped) {
  // One const copy is shared by both closures, so the tools keep working after the caller's config
  // goes away.
  auto settings = std::make_shared<const Config>(cfg);
  auto find = tool::DefinitionOrDie<FindArgs>(cfg.find_tool_name, cfg.find_description,
                                              [settings](const platform::cancel::Context&, const tool::Request& request,
                                                         const FindArgs& args) -> platform::Result<core::ToolResult> {
                                                core::ToolResult result =
                                                    tool::MakeResult(&request, settings->find_tool_name);
                                                result.result = FindTool(*settings, request, args, &result);
                                                return result;
                                              });
  auto read = tool::DefinitionOrDie<ReadArgs>(
      cfg.read_tool_name, cfg.read_description,
      [settings, scoped = std::move(scoped)](const platform::cancel::Context&, const tool::Request& request,
                                             const ReadArgs& args) -> platform::Result<core::ToolResult> {
        core::ToolResult result = tool::MakeResult(&request, settings->read_tool_name);
        result.result = ReadTool(*settings, scoped, request, args, &result);
        return result;
      });
  return {std::move(find), std::move(read)};
}

}  // namespace kelvar::middleware::skill_tool
