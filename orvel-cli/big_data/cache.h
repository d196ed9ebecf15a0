// -----------------------------------------------------------------------------
// File: cache.h
// -----------------------------------------------------------------------------
//
// The local list cache ~/.orvel-cli/big_data.json: the dashboard and chart
// lists of each project fetched so far, nested environment -> cloud ->
// merchant id -> project id (note: environment first, unlike config.json).
// Entries never expire; fetching a project again replaces its entry whole.
//
// Example:
//
//   PLATFORM_RETURN_IF_ERROR(UpdateCache("", [&](Cache& cache) {   // "" = DefaultCachePath()
//     cache.Set({"prod", "aws", "4", "34"}, MakeProjectEntry(8, dashboards, charts, now));
//     return platform::OkStatus();
//   }));
//   auto cache = LoadCache("");                  // readers take no lock
//
// The file is written under a temporary name and renamed into place, so a
// reader never sees half of it; a file that does not parse is treated as no
// cache at all (the next update rewrites it). Commands that change it do so
// through UpdateCache, under the state files' lock (config/state_lock.h), so
// two updates at once (of two projects, say) both keep their entries.

#ifndef ORVEL_CLI_BIG_DATA_CACHE_H_
#define ORVEL_CLI_BIG_DATA_CACHE_H_

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel::big_data {

struct ProjectEntry {
  std::string updated_at{};       // "2026-06-11T06:32:35Z"
  int time_zone = 0;              // left out of the file when 0
  std::string dashboards = "[]";  // compact JSON arrays, items as merged
  std::string charts = "[]";
};

// One entry's key as users see it.
struct Scope {
  std::string env{};
  std::string cloud{};
  std::string merchant{};  // id
  std::string project{};   // id
};

struct Cache {
  // env -> cloud -> merchant id -> project id -> entry
  std::map<std::string, std::map<std::string, std::map<std::string, std::map<std::string, ProjectEntry>>>> envs{};

  void Set(const Scope& scope, ProjectEntry entry);
  const ProjectEntry* Find(const Scope& scope) const;
};

// <home>/.orvel-cli/big_data.json; "$HOME/.orvel-cli/big_data.json" (taken
// literally) when the home directory is unknown.
std::string DefaultCachePath();

// An entry stamped with `now` in UTC; empty arrays become "[]".
ProjectEntry MakeProjectEntry(int time_zone, std::string dashboards, std::string charts,
                              std::chrono::system_clock::time_point now);

// A missing or unparsable file gives an empty cache. Error:
// "读取缓存 <path> 失败: <cause>" when the file exists but cannot be read.
platform::Result<Cache> LoadCache(std::string path);

// Errors: "创建缓存目录失败: <cause>", "写入缓存 <path> 失败: <cause>".
platform::Status SaveCache(std::string path, const Cache& cache);

// A read-modify-write of the cache at `path` (empty: DefaultCachePath())
// under the state files' lock: LoadCache, `change` (its error is returned
// and nothing is written), SaveCache. Errors: theirs, "锁定缓存 <path> 失败:
// <cause>".
platform::Status UpdateCache(std::string path, const std::function<platform::Status(Cache&)>& change);

// The file's text: two-space indentation, keys in byte order, a final
// newline ("{}\n" for an empty cache).
std::string EncodeCache(const Cache& cache);

// "2026-06-11T06:32:35Z"
std::string FormatUTC(std::chrono::system_clock::time_point t);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CACHE_H_
