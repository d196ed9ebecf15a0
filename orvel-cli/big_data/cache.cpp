/*
 * Keeps big_data.json as a nested map from env to cloud to merchant to project, each holding a
 * ProjectEntry: its update time, its time zone, and its dashboards and charts as compact JSON
 * text. LoadCache parses the file with RawIndex, and DecodeCache walks the four levels.
 * EncodeCache writes the same nesting back, leaving out empty levels, then indents it, and
 * SaveCache replaces the file in one step. UpdateCache passes the load, the caller's change and
 * the save to config::UpdateCacheFile. A missing or unparsable file reads as an empty cache.
 */
#include "orvel-cli/big_data/cache.h"

#include <ctime>

#include "orvel-cli/big_data/json_text.h"
#include "orvel-cli/config/state_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/json/json.h"
#include "platform/json/raw_index.h"

namespace orvel::big_data {

using platform::json::RawIndex;
using platform::json::RawKind;
namespace {

// Calls `each(name, node)` for every member of the object `member` of
// `node`; a missing or non-object member gives nothing.
template <typename F>
void ForEachIn(const RawIndex& tree, uint32_t node, std::string_view member, F each) {
  auto inner = tree.Member(node, member);
  if (!inner.has_value() || tree.Kind(*inner) != RawKind::kObject) return;
  uint32_t child = tree.FirstChild(*inner);
  // Children are reached by following Next from FirstChild, Count times, so `child` always names
  // the member whose key is passed.
  for (uint32_t k = 0; k < tree.Count(*inner); ++k, child = tree.Next(child)) each(tree.Key(child), child);
}

std::string CompactMember(const RawIndex& tree, uint32_t node, std::string_view name) {
  auto member = tree.Member(node, name);
  if (!member.has_value()) return "null";
  // A member whose raw text fails to compact is stored as "null", so the value can still be
  // spliced into the file as JSON.
  return platform::json::Compact(tree.Raw(*member), /*escape_html=*/true).value_or("null");
}

ProjectEntry DecodeEntry(const RawIndex& tree, uint32_t node) {
  ProjectEntry entry;
  if (auto at = tree.Member(node, "updated_at")) entry.updated_at = tree.String(*at);
  if (auto tz = tree.Member(node, "time_zone"); tz.has_value() && tree.Kind(*tz) == RawKind::kNumber) {
    // Only a JSON number is read; atoi keeps its integer part, so 8.5 becomes 8, and any other
    // kind leaves ProjectEntry's default.
    entry.time_zone = std::atoi(std::string(tree.Raw(*tz)).c_str());
  }
  entry.dashboards = CompactMember(tree, node, "dashboards");
  entry.charts = CompactMember(tree, node, "charts");
  return entry;
}

Cache DecodeCache(const RawIndex& tree) {
  Cache cache;
  if (tree.Kind(RawIndex::kRoot) != RawKind::kObject) return cache;
  ForEachIn(tree, RawIndex::kRoot, "envs", [&](const std::string& env, uint32_t env_node) {
    ForEachIn(tree, env_node, "clouds", [&](const std::string& cloud, uint32_t cloud_node) {
      ForEachIn(tree, cloud_node, "merchants", [&](const std::string& merchant, uint32_t merchant_node) {
        ForEachIn(tree, merchant_node, "projects", [&](const std::string& project, uint32_t project_node) {
          // A project value that is not an object is skipped rather than stored as an empty entry.
          if (tree.Kind(project_node) != RawKind::kObject) return;
          cache.envs[env][cloud][merchant][project] = DecodeEntry(tree, project_node);
        });
      });
    });
  });
  return cache;
}

// Writes `"name":` and then the nested map under `member` (left out when
// empty), each level by `inner`.
template <typename Map, typename F>
void AppendLevel(std::string* out, std::string_view member, const Map& map, F inner) {
  // An empty level is not written at all; ForEachIn reads a missing member as empty, so a save
  // followed by a load gives the same map.
  if (map.empty()) return;
  AppendJSONString(out, member);
  *out += ":{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) *out += ',';
    first = false;
    AppendJSONString(out, key);
    *out += ":{";
    inner(value);
    *out += '}';
  }
  *out += '}';
}

void AppendEntry(std::string* out, const ProjectEntry& entry) {
  *out += "\"updated_at\":";
  AppendJSONString(out, entry.updated_at);
  // A zero time zone is not written, so reading it back leaves ProjectEntry's default.
  if (entry.time_zone != 0) *out += ",\"time_zone\":" + std::to_string(entry.time_zone);
  *out += ",\"dashboards\":" + entry.dashboards + ",\"charts\":" + entry.charts;
}

}  // namespace

void Cache::Set(const Scope& scope, ProjectEntry entry) {
  envs[scope.env][scope.cloud][scope.merchant][scope.project] = std::move(entry);
}

const ProjectEntry* Cache::Find(const Scope& scope) const {
  auto env = envs.find(scope.env);
  if (env == envs.end()) return nullptr;
  auto cloud = env->second.find(scope.cloud);
  if (cloud == env->second.end()) return nullptr;
  auto merchant = cloud->second.find(scope.merchant);
  if (merchant == cloud->second.end()) return nullptr;
  auto project = merchant->second.find(scope.project);
  return project == merchant->second.end() ? nullptr : &project->second;
}

std::string DefaultCachePath() {
  std::string home = platform::fs::HomeDir();
  // Without a home directory, the path begins with the literal text "$HOME" and is therefore
  // relative.
  if (home.empty()) home = "$HOME";
  return platform::fs::Join({home, ".orvel-cli", "big_data.json"});
}

std::string FormatUTC(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  // For example, time 0 gives "1970-01-01T00:00:00Z".
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

ProjectEntry MakeProjectEntry(int time_zone, std::string dashboards, std::string charts,
                              std::chrono::system_clock::time_point now) {
  ProjectEntry entry;
  entry.updated_at = FormatUTC(now);
  entry.time_zone = time_zone;
  // Empty text becomes "[]" so that EncodeCache still writes valid JSON.
  entry.dashboards = dashboards.empty() ? "[]" : std::move(dashboards);
  entry.charts = charts.empty() ? "[]" : std::move(charts);
  return entry;
}

platform::Result<Cache> LoadCache(std::string path) {
  if (path.empty()) path = DefaultCachePath();
  auto text = platform::fs::ReadFile(path);
  if (!text.ok()) {
    // A missing file is not an error: it reads as an empty cache.
    if (text.error().Is(platform::kNotFound)) return Cache{};
    return platform::Wrap("读取缓存 " + path + " 失败", text.error());
  }
  auto tree = RawIndex::Parse(*text);
  // A damaged cache only holds lists that the next update fetches again, so
  // it is read as empty rather than blocking every command until removed.
  if (!tree.ok()) return Cache{};
  return DecodeCache(*tree);
}

std::string EncodeCache(const Cache& cache) {
  std::string compact = "{";
  AppendLevel(&compact, "envs", cache.envs, [&](const auto& clouds) {
    AppendLevel(&compact, "clouds", clouds, [&](const auto& merchants) {
      AppendLevel(&compact, "merchants", merchants, [&](const auto& projects) {
        AppendLevel(&compact, "projects", projects, [&](const ProjectEntry& entry) { AppendEntry(&compact, entry); });
      });
    });
  });
  compact += '}';
  // Built compact first, then indented for people to read, and ended with a newline.
  return IndentJSON(compact) + "\n";
}

platform::Status SaveCache(std::string path, const Cache& cache) {
  if (path.empty()) path = DefaultCachePath();
  // The directory is created with mode 0700 and the file is written with mode 0600, limiting both
  // to the owner.
  if (auto st = platform::fs::MakeDirs(platform::fs::Dir(path), 0700); !st.ok()) {
    return platform::Wrap("创建缓存目录失败", st.error());
  }
  if (auto st = platform::fs::AtomicReplace(path, EncodeCache(cache), 0600); !st.ok()) {
    return platform::Wrap("写入缓存 " + path + " 失败", st.error());
  }
  return platform::OkStatus();
}

platform::Status UpdateCache(std::string path, const std::function<platform::Status(Cache&)>& change) {
  if (path.empty()) path = DefaultCachePath();
  // UpdateCacheFile is given LoadCache and SaveCache, so an empty path resolves to the default
  // file for both steps.
  return config::UpdateCacheFile(path, LoadCache, change, SaveCache);
}

}  // namespace orvel::big_data
