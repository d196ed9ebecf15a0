// -----------------------------------------------------------------------------
// File: list_commands.h
// -----------------------------------------------------------------------------
//
// `big_data update` (fetch the project's whole dashboard and chart lists and
// cache them, or with --md print them as the known-data Markdown) and
// `big_data info` (print the cached entry of the current
// context), with the list fetch that other commands share.
//
// Example:
//
//   UpdateOptions options{.env = env};
//   platform::Status st = RunUpdate(ctx, options);
//   // {"cache_path":"...","charts":12,"dashboards":3,"scope":{...},"updated_at":"..."}

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_LIST_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_LIST_COMMANDS_H_

#include <string>

#include "orvel-cli/big_data/cache.h"
#include "orvel-cli/commands/big_data/command_env.h"
#include "orvel-cli/skill/known_section.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

// A fetched entry and what describes it.
struct ProjectFetch {
  orvel::big_data::ProjectEntry entry{};
  orvel::big_data::Scope scope{};
  std::string env_host{};
  std::string merchant_name{};  // "" when unknown
  std::string project_name{};
  size_t dashboard_count = 0;  // items in entry.dashboards
  size_t chart_count = 0;
};

// Loader, dashboards ("dashboard/list: <cause>"), then charts
// ("dashboard/chart/list: <cause>").
platform::Result<ProjectFetch> FetchBigDataProjectEntry(const platform::cancel::Context& ctx, const CommandEnv& env);

struct UpdateOptions {
  CommandEnv env{};
  bool md = false;  // --md: print the known-data Markdown instead of caching
};
platform::Status RunUpdate(const platform::cancel::Context& ctx, UpdateOptions& options);

// The fetched lists as the known-data renderer takes them.
skill::RenderContext KnownDataContext(const ProjectFetch& fetch);
skill::KnownDataLists KnownDataListsOf(const ProjectFetch& fetch);

struct InfoOptions {
  CommandEnv env{};
};
// Error: "未找到缓存：env=E cloud=C merchant=M project=P，请先执行 big_data update".
platform::Status RunInfo(const platform::cancel::Context& ctx, InfoOptions& options);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_LIST_COMMANDS_H_
