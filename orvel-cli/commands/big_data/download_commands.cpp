/*
 * Holds the download commands for one chart, for a whole dashboard, and for one of three fixed CDN
 * files. Each one checks its flags, loads the client for the project, and asks the platform for a
 * link. Unless cdn_only is set, it fetches each link into output_dir with a prefix. It prints only
 * after every download has worked, so a failed download prints nothing. The data time zone comes
 * from DataTimeZone, which combines the flag with the loaded environment.
 */
#include "orvel-cli/commands/big_data/download_commands.h"

#include "orvel-cli/big_data/records.h"
#include "orvel-cli/commands/big_data/output.h"
#include "platform/text/utf8.h"

namespace orvel::commands::big_data {
namespace {

// Anything that is only whitespace counts as blank, so a link of spaces is never fetched.
bool Blank(std::string_view s) { return platform::text::TrimSpace(s).empty(); }

}  // namespace

platform::Status RunChartData(const platform::cancel::Context& ctx, ChartDataOptions& options) {
  // The check runs before Load, so a missing or zero id fails without reading the configuration.
  if (options.id <= 0) return platform::Error("--id 必填且须大于 0");
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  auto resp = loaded->client->GetChartDataCdnUrl(ctx, options.id, DataTimeZone(options.time_zone, loaded->env));
  if (!resp.ok()) return resp.error();
  std::string path;
  // When there is no link, nothing is downloaded and the output has no file_path line.
  if (!options.cdn_only && !Blank(resp->cdn_url)) {
    // The chart id is the prefix, so chart 42 with ".../export.xlsx" is stored as 42_export.xlsx.
    auto stored = options.env.cdn->DownloadToDir(ctx, resp->cdn_url, options.output_dir, std::to_string(options.id));
    if (!stored.ok()) return stored.error();
    path = *stored;
  }
  return WriteChartDataOutput(options.env.Out(), resp->cdn_url, path, resp->common_resp);
}

platform::Status RunDashboardData(const platform::cancel::Context& ctx, DashboardDataOptions& options) {
  if (options.id <= 0) return platform::Error("--id 必填且须大于 0");
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  orvel::big_data::GetDashboardDataCdnUrlRequest request;
  request.dashboard_id = options.id;
  request.time_zone = DataTimeZone(options.time_zone, loaded->env);
  request.attribute_name_list = options.attribute_names;
  request.result_type = options.result_type;
  // The two JSON flags are parsed only after Load, so a bad --small_charts still costs one client
  // load. A parse error is wrapped with the flag's name.
  if (!Blank(options.small_charts)) {
    auto charts = orvel::big_data::DecodeSmallCharts(platform::text::TrimSpace(options.small_charts));
    if (!charts.ok()) return platform::Wrap("解析 --small_charts 失败", charts.error());
    request.small_chart_list = std::move(*charts);
  }
  if (!Blank(options.dashboard_time)) {
    auto time = orvel::big_data::DecodeTimeParam(platform::text::TrimSpace(options.dashboard_time));
    if (!time.ok()) return platform::Wrap("解析 --dashboard_time 失败", time.error());
    request.dashboard_time_param = std::move(*time);
  }
  auto resp = loaded->client->GetDashboardDataCdnUrl(ctx, request);
  if (!resp.ok()) return resp.error();
  if (!options.cdn_only) {
    // item is taken by reference, so file_path is written into the list that is printed
    // afterwards.
    for (auto& item : resp->cdn_url_list) {
      // Null entries and entries without a link are skipped here, but they still keep their place
      // in the list.
      if (item.empty() || Blank(item.cdn_url)) continue;
      // When an item has no positive chart id, the prefix is empty.
      const std::string prefix = item.chart_id > 0 ? std::to_string(item.chart_id) : "";
      auto stored = options.env.cdn->DownloadToDir(ctx, item.cdn_url, options.output_dir, prefix);
      // The first failed download stops the loop and returns an error tagged with that chart's id,
      // such as "chart_id=8: ...". Charts already downloaded stay on disk.
      if (!stored.ok()) return platform::Wrap("chart_id=" + std::to_string(item.chart_id), stored.error());
      item.file_path = *stored;
    }
  }
  return WriteDashboardDataOutput(options.env.Out(), *resp);
}

platform::Status RunCdnFile(const platform::cancel::Context& ctx, CdnFileOptions& options) {
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  orvel::big_data::Client& client = *loaded->client;
  // resp starts as an error so that it holds a value before the switch fills it in.
  platform::Result<orvel::big_data::CdnUrlResponse> resp = platform::Error("");
  std::string prefix;
  switch (options.file) {
    case CdnFile::kTrackingScheme:
      resp = client.GetTrackingScheme(ctx);
      prefix = "tracking_scheme";
      break;
    case CdnFile::kMetadata:
      resp = client.GetMetadataSchema(ctx);
      prefix = "metadata";
      break;
    case CdnFile::kDevPlanEvent:
      resp = client.ListDevPlanEvents(ctx);
      prefix = "dev_plan_event";
      break;
  }
  if (!resp.ok()) return resp.error();
  std::string path;
  if (!options.cdn_only && !Blank(resp->cdn_url)) {
    auto stored = options.env.cdn->DownloadToDir(ctx, resp->cdn_url, options.output_dir, prefix);
    if (!stored.ok()) return stored.error();
    path = *stored;
  }
  // These answers have the same shape as chart data, so the chart writer prints them. An answer
  // with no link and no result code prints nothing.
  return WriteChartDataOutput(options.env.Out(), resp->cdn_url, path, resp->common_resp);
}

}  // namespace orvel::commands::big_data
