/*
 * Reads, edits and writes the game_operation.json cache as an ordered JSON tree. LoadCache yields
 * an object, and a missing or null file gives an empty one. SetEntry replaces one project's
 * "open_api" node under envs, clouds, merchants and projects. SaveCache sorts those four map
 * levels by key and replaces the file atomically. UpdateCache runs load, change and save in that
 * order through the state-lock helper.
 */
#include "orvel-cli/game_operation/cache.h"

#include "orvel-cli/auth/timestamp.h"
#include "orvel-cli/config/state_lock.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/json/json.h"

namespace orvel::game_operation {
namespace {

using nlohmann::ordered_json;

// Stored as an entry's raw data when it has none, so the raw data always has the list's shape.
constexpr const char* kEmptyRaw = R"({"items":[],"total":0})";

// The map levels of the file: their keys are ids and names, written in byte
// order whatever order they were read or added in.
ordered_json SortedMap(const ordered_json& map, const char* child_key, const std::vector<const char*>& below);

// Sorts the map under the first key of `levels`, then sorts each child's map under the next key. A
// node that is not an object, or lacks the key, is returned unchanged, and its other members keep
// their order. For example, {"envs","clouds",...} sorts env names, then each env's cloud names,
// and so on down to projects.
ordered_json SortLevel(const ordered_json& node, const std::vector<const char*>& levels) {
  if (levels.empty() || !node.is_object()) return node;
  ordered_json out = node;
  const char* key = levels.front();
  if (node.contains(key) && node[key].is_object()) {
    std::vector<const char*> rest(levels.begin() + 1, levels.end());
    out[key] = SortedMap(node[key], key, rest);
  }
  return out;
}

ordered_json SortedMap(const ordered_json& map, const char*, const std::vector<const char*>& below) {
  // std::map compares std::string keys byte by byte, which gives the byte order the file promises:
  // "10" sorts before "9".
  std::map<std::string, ordered_json> sorted;
  for (const auto& [k, v] : map.items()) sorted[k] = SortLevel(v, below);
  ordered_json out = ordered_json::object();
  for (auto& [k, v] : sorted) out[k] = std::move(v);
  return out;
}

}  // namespace

OpenAPIEntry MakeOpenAPIEntry(std::vector<OpenAPIMeta> items, std::string raw) {
  // Raw data the JSON helper judges null or empty becomes the empty-list object.
  if (platform::json::IsNullOrEmpty(raw)) raw = kEmptyRaw;
  return OpenAPIEntry{auth::Timestamp::LocalNow().FormatSeconds(), std::move(items), std::move(raw)};
}

std::string DefaultCachePath() {
  std::string home = platform::fs::HomeDir();
  // When the home folder is unknown the path holds the literal text "$HOME"; nothing expands it
  // here.
  return platform::fs::Join({home.empty() ? "$HOME" : home, ".orvel-cli", "game_operation.json"});
}

platform::Result<ordered_json> LoadCache(const std::string& path_in) {
  const std::string path = path_in.empty() ? DefaultCachePath() : path_in;
  auto text = platform::fs::ReadFile(path);
  if (!text.ok()) {
    // A missing file is not an error: a first run starts from an empty object.
    if (text.error().Is(platform::kNotFound)) return ordered_json::object();
    return platform::Wrap("读取缓存 " + path + " 失败", text.error());
  }
  auto doc = platform::json::ParseOrdered(*text);
  if (!doc.ok()) return platform::Wrap("解析缓存 " + path + " 失败", doc.error());
  // A file holding only null also counts as empty. Any other non-object top level fails with its
  // type name.
  if (doc->is_null()) return ordered_json::object();
  if (!doc->is_object()) {
    return platform::Wrap("解析缓存 " + path + " 失败",
                          platform::json::CannotUnmarshal(std::string(doc->type_name()), "cache"));
  }
  return std::move(*doc);
}

void SetEntry(ordered_json& cache, const CacheScope& s, const OpenAPIEntry& entry) {
  ordered_json value;
  value["updated_at"] = entry.updated_at;
  value["items"] = ordered_json::array();
  for (const OpenAPIMeta& m : entry.items) value["items"].push_back(MetaToJson(m));
  // With empty raw data no "raw" key is written. Raw text that does not parse is kept as a JSON
  // string rather than lost.
  if (!entry.raw.empty()) {
    auto raw = platform::json::ParseOrdered(entry.raw);
    value["raw"] = raw.ok() ? *raw : ordered_json(entry.raw);
  }
  // operator[] creates each missing level as an object. Only this project's "open_api" is
  // replaced, so sibling projects, merchants and environments stay.
  cache["envs"][s.env]["clouds"][s.cloud]["merchants"][s.merchant]["projects"][s.project]["open_api"] = value;
}

platform::Status SaveCache(const std::string& path_in, const ordered_json& cache) {
  const std::string path = path_in.empty() ? DefaultCachePath() : path_in;
  if (auto st = platform::fs::MakeDirs(platform::fs::Dir(path), 0700); !st.ok()) {
    return platform::Wrap("创建缓存目录失败", st.error());
  }
  // Only the four map levels are sorted. Each entry keeps the updated_at, items and raw order that
  // SetEntry gave it.
  ordered_json sorted = SortLevel(cache, {"envs", "clouds", "merchants", "projects"});
  std::string text = platform::json::Write(sorted, platform::json::WriteOptions{.indent = true}) + "\n";
  if (auto st = platform::fs::AtomicReplace(path, text, 0600); !st.ok()) {
    return platform::Wrap("写入缓存 " + path + " 失败", st.error());
  }
  return platform::OkStatus();
}

platform::Status UpdateCache(const std::string& path, const std::function<platform::Status(ordered_json&)>& change) {
  // An empty path is resolved before it reaches the lock helper, so the lock and the load and save
  // all use the same file.
  return config::UpdateCacheFile(path.empty() ? DefaultCachePath() : path, LoadCache, change, SaveCache);
}

}  // namespace orvel::game_operation
