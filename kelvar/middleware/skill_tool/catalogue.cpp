/*
 * Finds skill files in the configured sources and merges them into one catalogue sorted by name.
 * LoadCatalogue reads the enabled list once and, for each source, takes the provider from
 * ProviderForSource. ScanSource then lists the source, turns directory entries and .md files into
 * candidates, reads each candidate through ReadSkillFile and parses it. Within one source the
 * first entry of a name is kept; across sources a later source replaces an earlier one.
 * SkillsFromLocal reads a stored catalogue back, either as the list itself or as text for
 * DecodeCatalogue.
 */
#include "kelvar/middleware/skill_tool/catalogue.h"

#include <algorithm>
#include <any>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "platform/fs/path.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::skill_tool {
namespace {

namespace stdfs = std::filesystem;
using fennix::fileprovider::DirEntryInfo;
using fennix::fileprovider::FileProvider;

// Compares whole path components, not characters: /a/bc is not inside /a/b, while /a/b/c and /a/b
// itself are.
bool HasPrefixPath(const stdfs::path& inner, const stdfs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// Lowers ASCII letters only, so the .md test below does not depend on the locale.
std::string AsciiLowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A skill found by listing: the name its directory or file gives, and the provider path of its
// file.
struct Candidate {
  std::string logical_name;
  std::string path;
};

}  // namespace

const FileProviderPtr& ProviderForSource(const Config& cfg, const FileProviderPtr& scoped, std::string_view path) {
  // Returns a reference to one of its own arguments, so the result stays valid only while cfg and
  // scoped do.
  return !path.empty() && path.front() == '/' ? cfg.provider : scoped;
}

platform::Result<std::string> ReadSkillFile(const FileProvider& files, std::string_view source_path,
                                            std::string_view file) {
  auto abs_source = files.AbsPath(source_path);
  if (!abs_source.ok()) return abs_source.error();
  auto abs_file = files.AbsPath(file);
  if (!abs_file.ok()) return abs_file.error();
  std::error_code ec;
  // The source only needs to be weakly canonical, so the end of its path need not exist; the file
  // goes through canonical, which fails if the file does not exist; both failures are reported as
  // kNotFound.
  stdfs::path real_source = stdfs::weakly_canonical(*abs_source, ec);
  if (ec) return platform::Error("open " + *abs_file + ": " + ec.message(), platform::kNotFound);
  stdfs::path real_file = stdfs::canonical(*abs_file, ec);
  if (ec) return platform::Error("open " + *abs_file + ": " + ec.message(), platform::kNotFound);
  // A link that leads out of the source must not turn a skill name into a
  // way of reading any file the provider can reach.
  if (!HasPrefixPath(real_file, real_source)) {
    return platform::Error("open " + *abs_file + ": outside its skill source", platform::kPermission);
  }
  stdfs::file_status status = stdfs::status(real_file, ec);
  if (ec || !stdfs::is_regular_file(status)) {
    return platform::Error("open " + *abs_file + ": not a regular file", platform::kInvalidArgument);
  }
  uintmax_t size = stdfs::file_size(real_file, ec);
  // With kMaxSkillFileBytes at 1 << 20, a file of exactly 1048576 bytes passes and one byte more
  // is refused.
  if (ec || size > static_cast<uintmax_t>(kMaxSkillFileBytes)) {
    return platform::Error("open " + *abs_file + ": larger than a skill file may be", platform::kInvalidArgument);
  }
  // The checks ran on the resolved real path, but the read goes through the provider using the
  // path as given.
  return files.Read(file);
}

std::optional<std::set<std::string>> LoadEnabledNames(const FileProvider& scoped, std::string_view enabled_path) {
  // nullopt means no filter at all, unlike an empty set, which allows no skill.
  if (platform::text::TrimSpace(enabled_path).empty()) return std::nullopt;
  auto text = scoped.Read(enabled_path);
  if (!text.ok()) return std::nullopt;
  std::set<std::string> names;
  for (const std::string& raw : platform::text::SplitNonEmpty(*text, '\n')) {
    std::string_view line = platform::text::TrimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    // Accepts Markdown list items and code spans, e.g. "- `my-skill`" gives the name normalised
    // from my-skill.
    if (line.front() == '-') line = platform::text::TrimSpace(line.substr(1));
    while (!line.empty() && line.front() == '`') line.remove_prefix(1);
    while (!line.empty() && line.back() == '`') line.remove_suffix(1);
    std::string name = NormalizeSkillName(line);
    if (!name.empty()) names.insert(std::move(name));
  }
  return names;
}

platform::Result<std::vector<Metadata>> ScanSource(const FileProvider& files, const SourceConfig& source,
                                                   const std::optional<std::set<std::string>>& enabled) {
  auto entries = files.ListWithInfo(source.path);
  if (!entries.ok()) return entries.error();
  std::vector<DirEntryInfo> dirs, others;
  // Directories and other entries are split apart and each group is sorted by name, so directory
  // candidates come first and the order within each group is fixed.
  for (DirEntryInfo& e : *entries) (e.is_dir ? dirs : others).push_back(std::move(e));
  auto by_name = [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; };
  std::sort(dirs.begin(), dirs.end(), by_name);
  std::sort(others.begin(), others.end(), by_name);
  auto allowed = [&](const std::string& name) { return !enabled || enabled->count(name) > 0; };

  std::vector<Candidate> candidates;
  for (const DirEntryInfo& d : dirs) {
    std::string name = NormalizeSkillName(d.name);
    // A directory becomes a candidate by its name alone; whether its SKILL.md exists is learned
    // only when the file is read.
    if (name.empty() || !allowed(name)) continue;
    candidates.push_back({name, platform::fs::Join({source.path, d.name, "SKILL.md"})});
  }
  for (const DirEntryInfo& f : others) {
    std::string lower = AsciiLowered(f.name);
    // The suffix test ignores case (X.MD counts), and skills.md is never a skill in any case;
    // rfind finds the dot of .md, so a.b.md takes its name from a.b.
    if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".md") != 0 || lower == "skills.md") continue;
    size_t dot = f.name.rfind('.');
    std::string name = NormalizeSkillName(std::string_view(f.name).substr(0, dot));
    if (name.empty() || !allowed(name)) continue;
    candidates.push_back({name, platform::fs::Join({source.path, f.name})});
  }

  std::map<std::string, Metadata> kept;
  for (const Candidate& c : candidates) {
    auto text = ReadSkillFile(files, source.path, c.path);
    // A file that is unreadable or refused is skipped and does not fail the source.
    if (!text.ok()) continue;
    Metadata m = ParseMetadata(*text, c.logical_name);
    m.path = RelativeSkillPath(source.path, c.path);
    m.source = source.name;
    kept.emplace(m.name, std::move(m));  // the first of a name wins
  }
  std::vector<Metadata> out;
  // Walking the map yields the entries in name order.
  for (auto& [name, m] : kept) out.push_back(std::move(m));
  return out;
}

std::vector<Metadata> LoadCatalogue(const Config& cfg, const FileProviderPtr& scoped) {
  // The enabled list is always read through the scoped provider, whatever provider each source
  // uses.
  std::optional<std::set<std::string>> enabled = LoadEnabledNames(*scoped, cfg.enabled_path);
  std::map<std::string, Metadata> catalogue;
  for (const SourceConfig& source : cfg.sources) {
    const FileProviderPtr& files = ProviderForSource(cfg, scoped, source.path);
    auto scanned = ScanSource(*files, source, enabled);
    if (!scanned.ok()) continue;
    for (Metadata& m : *scanned) {
      // try_emplace copies m only when the name is new; otherwise the later source's entry
      // replaces the earlier one as a whole and is marked as overriding it.
      auto [it, inserted] = catalogue.try_emplace(m.name, m);
      if (!inserted) {
        it->second = std::move(m);
        it->second.overrides = true;
      }
    }
  }
  std::vector<Metadata> out;
  for (auto& [name, m] : catalogue) out.push_back(std::move(m));
  return out;
}

platform::Result<std::vector<Metadata>> SkillsFromLocal(const core::LocalStore* store) {
  if (store == nullptr) return std::vector<Metadata>{};
  std::optional<std::any> value = store->Get(core::kSkillToolMetadataKey);
  if (!value) return std::vector<Metadata>{};
  // A stored std::vector<Metadata> is returned as a copy and a std::string is decoded; a value of
  // any other type counts as no catalogue.
  if (const auto* list = std::any_cast<std::vector<Metadata>>(&*value)) return *list;
  if (const auto* text = std::any_cast<std::string>(&*value)) return DecodeCatalogue(*text);
  return std::vector<Metadata>{};
}

}  // namespace kelvar::middleware::skill_tool
