// -----------------------------------------------------------------------------
// File: cache.h
// -----------------------------------------------------------------------------
//
// game_operation.json: the last ability list fetched per environment, cloud,
// merchant and project, written by `game_operation update_skill`. The file
// nests environment, then cloud, merchant, project, "open_api":
//
//   {"envs": {"prod": {"clouds": {"aws": {"merchants": {"4": {"projects":
//     {"34": {"open_api": {"updated_at", "items", "raw"}}}}}}}}}}
//
// Map keys are written in byte order, the file indented by two spaces with
// a final line feed, folder mode 0700, file mode 0600; it is replaced
// atomically, so a reader never sees half a file. Changes go through
// UpdateCache, under the state files' lock (config/state_lock.h), so two
// runs at once (for two projects, say) both keep their entries.
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(game_operation::UpdateCache("", [&](nlohmann::ordered_json& cache) {
//     game_operation::SetEntry(cache, {"prod", "aws", "4", "34"}, entry);
//     return platform::OkStatus();
//   }));

#ifndef ORVEL_CLI_GAME_OPERATION_CACHE_H_
#define ORVEL_CLI_GAME_OPERATION_CACHE_H_

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvel-cli/game_operation/abilities.h"
#include "platform/result.h"

namespace orvel::game_operation {

struct OpenAPIEntry {
  std::string updated_at;  // RFC 3339, local time with offset
  std::vector<OpenAPIMeta> items;
  std::string raw;  // the answer's data; {"items":[],"total":0} when it was empty
};

struct CacheScope {
  std::string env;
  std::string cloud;
  std::string merchant;
  std::string project;
};

// Stamps the current local time; empty raw data becomes {"items":[],"total":0}.
OpenAPIEntry MakeOpenAPIEntry(std::vector<OpenAPIMeta> items, std::string raw);

// <home>/.orvel-cli/game_operation.json ("$HOME/..." when the home is unknown).
std::string DefaultCachePath();

// The cache ({} when the file is missing). Errors: "读取缓存 <path> 失败: ...",
// "解析缓存 <path> 失败: ...".
platform::Result<nlohmann::ordered_json> LoadCache(const std::string& path);

// Replaces the one entry of `scope`, creating missing levels.
void SetEntry(nlohmann::ordered_json& cache, const CacheScope& scope, const OpenAPIEntry& entry);

// Errors: "创建缓存目录失败: ...", "写入缓存 <path> 失败: ...".
platform::Status SaveCache(const std::string& path, const nlohmann::ordered_json& cache);

// A read-modify-write of the cache at `path` (empty: DefaultCachePath())
// under the state files' lock: LoadCache, `change` (its error is returned
// and nothing is written), SaveCache. Errors: theirs, "锁定缓存 <path> 失败:
// <cause>".
platform::Status UpdateCache(const std::string& path,
                             const std::function<platform::Status(nlohmann::ordered_json&)>& change);

}  // namespace orvel::game_operation

#endif  // ORVEL_CLI_GAME_OPERATION_CACHE_H_
