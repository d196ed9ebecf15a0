/*
 * Fetches the current project's dashboard and chart lists and either caches them or prints them as
 * Markdown, and reads a cached entry back as JSON. FetchBigDataProjectEntry loads the client
 * through the CommandEnv, pages through dashboards and then charts, and packs the lists with their
 * scope, host and display names into a ProjectFetch. RunUpdate and the two KnownData helpers
 * consume that ProjectFetch. RunInfo makes no list request: it uses the loader only for the
 * current scope, then looks that scope up in the cache file. Both JSON outputs are built by hand
 * and go through ShownJSON before being written.
 */
#include "orvel-cli/commands/big_data/list_commands.h"

#include <ostream>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/big_data/json_text.h"
#include "orvel-cli/big_data/list_paging.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"

namespace orvel::commands::big_data {
namespace {

using orvel::big_data::AppendJSONString;
using orvel::big_data::ListRequest;

// Writes the "scope" key and a four-string object with no comma before or after it, so each caller
// places its own separators.
void AppendScope(std::string* out, const orvel::big_data::Scope& scope) {
  *out += "\"scope\":{\"env\":";
  AppendJSONString(out, scope.env);
  *out += ",\"cloud\":";
  AppendJSONString(out, scope.cloud);
  *out += ",\"merchant\":";
  AppendJSONString(out, scope.merchant);
  *out += ",\"project\":";
  AppendJSONString(out, scope.project);
  *out += '}';
}

// An empty cache_path falls back to the default path, so update and info read and write the same
// file when neither sets one.
std::string CachePath(const CommandEnv& env) {
  return env.cache_path.empty() ? orvel::big_data::DefaultCachePath() : env.cache_path;
}

}  // namespace

// Loader errors come back unwrapped. Dashboards are paged before charts, so a dashboard failure
// means no chart request is sent. Both lists use the same permission and owner filters, and only
// the chart list adds a chart_type filter.
platform::Result<ProjectFetch> FetchBigDataProjectEntry(const platform::cancel::Context& ctx, const CommandEnv& env) {
  auto loaded = env.Load();
  if (!loaded.ok()) return loaded.error();
  // The lambdas capture this reference, which stays valid because loaded lives until the function
  // returns.
  orvel::big_data::Client& client = *loaded->client;
  auto dashboards = orvel::big_data::FetchAllPages(
      ctx, [&](const auto& c, const ListRequest& r) { return client.GetDashboardList(c, r); },
      ListRequest{.permission = 3, .owner_filter = 2});
  if (!dashboards.ok()) return platform::Wrap("dashboard/list", dashboards.error());
  auto charts = orvel::big_data::FetchAllPages(
      ctx, [&](const auto& c, const ListRequest& r) { return client.GetChartList(c, r); },
      ListRequest{.permission = 3, .owner_filter = 2, .chart_type = 6});
  if (!charts.ok()) return platform::Wrap("dashboard/chart/list", charts.error());

  ProjectFetch fetch;
  fetch.scope = {loaded->env_name, loaded->cloud, loaded->merchant, loaded->project};
  fetch.env_host = loaded->env.EnvHost();
  // The merchant name comes from the environment record, and the project is looked up only inside
  // a merchant that was found. Either miss leaves its name empty.
  if (auto m = loaded->env.merchants.find(loaded->merchant); m != loaded->env.merchants.end()) {
    fetch.merchant_name = m->second.name;
    if (auto p = m->second.projects.find(loaded->project); p != m->second.projects.end()) {
      fetch.project_name = p->second.name;
    }
  }
  // The counts are read here, before the JSON lists are moved into the entry.
  fetch.dashboard_count = dashboards->count;
  fetch.chart_count = charts->count;
  // A stored time zone of 0 counts as unset: an environment value of 0 gives 8, and -5 stays -5.
  const int time_zone = loaded->env.time_zone != 0 ? loaded->env.time_zone : 8;
  fetch.entry =
      orvel::big_data::MakeProjectEntry(time_zone, std::move(dashboards->json), std::move(charts->json), env.now());
  return fetch;
}

skill::RenderContext KnownDataContext(const ProjectFetch& fetch) {
  return skill::RenderContext{.env_name = fetch.scope.env,
                              .cloud = fetch.scope.cloud,
                              .merchant_id = fetch.scope.merchant,
                              .project_id = fetch.scope.project,
                              .env_host = fetch.env_host,
                              .merchant_name = fetch.merchant_name,
                              .project_name = fetch.project_name};
}

skill::KnownDataLists KnownDataListsOf(const ProjectFetch& fetch) {
  return skill::KnownDataLists{
      .updated_at = fetch.entry.updated_at, .dashboards = fetch.entry.dashboards, .charts = fetch.entry.charts};
}

platform::Status RunUpdate(const platform::cancel::Context& ctx, UpdateOptions& options) {
  auto fetch = FetchBigDataProjectEntry(ctx, options.env);
  if (!fetch.ok()) return fetch.error();
  if (options.md) {
    // The Markdown view leaves the cache as it was.
    // The names are masked before the table turns their line breaks into
    // blanks, after which a token split across lines would not be found.
    skill::KnownDataLists lists = KnownDataListsOf(*fetch);
    lists.dashboards = orvel::auth::MaskedJSON(lists.dashboards);
    lists.charts = orvel::auth::MaskedJSON(lists.charts);
    auto text = skill::RenderKnownDataMarkdown(KnownDataContext(*fetch), skill::KnownDataScope::kBoth, lists);
    if (!text.ok()) return text.error();
    // Names in the table are the platform's: their control characters are
    // shown, not obeyed.
    options.env.Out() << orvel::auth::ShownLines(*text);
    return platform::OkStatus();
  }
  const std::string path = CachePath(options.env);
  // The entry is moved into the cache below, so updated_at is copied first to keep it for the
  // output.
  const std::string updated_at = fetch->entry.updated_at;
  // A cache failure returns before anything is printed, so the summary appears only after the
  // entry has been stored.
  PLATFORM_RETURN_IF_ERROR(orvel::big_data::UpdateCache(path, [&](orvel::big_data::Cache& cache) {
    cache.Set(fetch->scope, std::move(fetch->entry));
    return platform::OkStatus();
  }));

  // The keys are written in alphabetical order: cache_path, charts, dashboards, scope, updated_at.
  std::string out = "{\"cache_path\":";
  AppendJSONString(&out, path);
  out += ",\"charts\":" + std::to_string(fetch->chart_count) +
         ",\"dashboards\":" + std::to_string(fetch->dashboard_count) + ",";
  AppendScope(&out, fetch->scope);
  out += ",\"updated_at\":";
  AppendJSONString(&out, updated_at);
  out += '}';
  return orvel::big_data::WriteJSONOutput(options.env.Out(), orvel::auth::ShownJSON(out));
}

// Errors come in this order: the loader, then the cache load, then a missing entry for the scope,
// reported as kInpMissing.
platform::Status RunInfo(const platform::cancel::Context&, InfoOptions& options) {
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  const std::string path = CachePath(options.env);
  auto cache = orvel::big_data::LoadCache(path);
  if (!cache.ok()) return cache.error();
  const orvel::big_data::Scope scope{loaded->env_name, loaded->cloud, loaded->merchant, loaded->project};
  const orvel::big_data::ProjectEntry* entry = cache->Find(scope);
  if (entry == nullptr) {
    return errcode::Make(errcode::kInpMissing, "未找到缓存：env=" + scope.env + " cloud=" + scope.cloud +
                                                   " merchant=" + scope.merchant + " project=" + scope.project +
                                                   "，请先执行 big_data update");
  }
  std::string out = "{";
  AppendScope(&out, scope);
  out += ",\"updated_at\":";
  AppendJSONString(&out, entry->updated_at);
  // The time_zone key is omitted when the cached entry holds 0.
  if (entry->time_zone != 0) out += ",\"time_zone\":" + std::to_string(entry->time_zone);
  // A list that cannot be compacted prints as null rather than failing the command.
  out += ",\"dashboards\":" + platform::json::Compact(entry->dashboards, true).value_or("null");
  out += ",\"charts\":" + platform::json::Compact(entry->charts, true).value_or("null");
  out += ",\"cache_path\":";
  AppendJSONString(&out, path);
  out += '}';
  return orvel::big_data::WriteJSONOutput(options.env.Out(), orvel::auth::ShownJSON(out));
}

}  // namespace orvel::commands::big_data
