/*
 * Runs three report queries that share one flow. The options are validated, the client is loaded,
 * and a request map is built with the chosen time zone. The map is posted to the endpoint picked
 * by the report kind through PostMcpToolCdn. The linked file is downloaded unless cdn_only is set,
 * and the link and file path are printed.
 */
#include "orvel-cli/commands/big_data/report_commands.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/big_data/time_window.h"
#include "orvel-cli/commands/big_data/output.h"
#include "platform/text/utf8.h"

namespace orvel::commands::big_data {
namespace {

using platform::text::Trimmed;

// The path that is posted to, the label passed to the client with the request, and the file-name
// prefix for the download.
struct Endpoint {
  const char* path;
  const char* label;
  const char* prefix;
};

// kStorageIssueDetail breaks out to the shared final return, and so does any value outside the
// enum.
Endpoint EndpointOf(ReportKind kind) {
  switch (kind) {
    case ReportKind::kStat:
      return {"/orvel_cli/data_trace/search_report_data_stat", "search_report_data_stat", "report_stat"};
    case ReportKind::kStorageIssue:
      return {"/orvel_cli/data_trace/search_storage_detail", "search_storage_detail", "report_storage_issue"};
    case ReportKind::kStorageIssueDetail: break;
  }
  return {"/orvel_cli/data_trace/search_storage_result_detail", "search_storage_result_detail",
          "report_storage_issue_detail"};
}

// A value of 0 means the flag was not given; any value other than 1 or 2 is rejected.
platform::Status RequireStorageType(int32_t storage_type) {
  if (storage_type == 0) return platform::Error("--storage_type 必填：1 错误入库，2 入库失败");
  if (storage_type != 1 && storage_type != 2) return platform::Error("--storage_type 只支持 1 错误入库 或 2 入库失败");
  return platform::OkStatus();
}

// The value is stored trimmed, and a blank or whitespace-only value leaves the key out.
void PutText(nlohmann::json& request, const char* key, std::string_view value) {
  if (std::string text = Trimmed(value); !text.empty()) request[key] = std::move(text);
}

}  // namespace

// kStat requires nothing. For the storage kinds, the checks run in this order: storage type, the
// detail-only fields, then event_name, from and to.
platform::Status RequireReportOptions(const ReportOptions& options) {
  if (options.kind == ReportKind::kStat) return platform::OkStatus();
  PLATFORM_RETURN_IF_ERROR(RequireStorageType(options.storage_type));
  if (options.kind == ReportKind::kStorageIssueDetail) {
    if (Trimmed(options.report_date).empty()) return platform::Error("--report_date 必填，格式如 2026-06-24");
    if (Trimmed(options.report_time_period).empty()) {
      return platform::Error("--report_time_period 必填，前后都用整点，格式如 00:00-23:00");
    }
    if (options.failed_type == 0) return platform::Error("--failed_type 必填");
  }
  if (Trimmed(options.event_name).empty()) return platform::Error("--event_name 必填");
  if (Trimmed(options.from).empty()) return platform::Error("--from 必填");
  if (Trimmed(options.to).empty()) return platform::Error("--to 必填");
  return platform::OkStatus();
}

// time_zone_set tells an explicit 0 from no flag: --time_zone 0 gives 0, while no flag with an
// environment value of 0 gives 8.
int ReportTimeZone(const ReportOptions& options, const config::Env& env) {
  if (options.time_zone_set) return options.time_zone;
  return env.time_zone != 0 ? env.time_zone : 8;
}

// An nlohmann::json object keeps its keys sorted, which gives the byte order. A zero storage_type
// or failed_type and a limit_size of 0 or less are left out.
platform::Result<nlohmann::json> BuildReportRequest(const ReportOptions& options, int time_zone) {
  nlohmann::json request = nlohmann::json::object();
  if (options.kind == ReportKind::kStat) {
    PutText(request, "search_content", options.search_content);
    // Once the flag is given, even an empty list is sent, as [].
    if (options.report_status_set) request["report_status_range"] = options.report_status;
  } else {
    PutText(request, "event_name", options.event_name);
    if (options.storage_type != 0) request["storage_type"] = options.storage_type;
    if (options.limit_size > 0) request["limit_size"] = options.limit_size;
  }
  if (options.kind == ReportKind::kStorageIssueDetail) {
    if (options.failed_type != 0) request["failed_type"] = options.failed_type;
    PutText(request, "err_reason", options.err_reason);
    PutText(request, "report_date", options.report_date);
    PutText(request, "report_time_period", options.report_time_period);
  }
  // The time window is added last, and an error from it aborts the whole request.
  PLATFORM_RETURN_IF_ERROR(orvel::big_data::AddTimeRange(request, options.from, options.to, time_zone));
  return request;
}

platform::Status RunReport(const platform::cancel::Context& ctx, ReportOptions& options) {
  PLATFORM_RETURN_IF_ERROR(RequireReportOptions(options));
  auto loaded = options.env.Load();
  if (!loaded.ok()) return loaded.error();
  auto request = BuildReportRequest(options, ReportTimeZone(options, loaded->env));
  if (!request.ok()) return request.error();
  const Endpoint endpoint = EndpointOf(options.kind);
  // The conversion keeps the sorted key order of the map built above.
  auto resp = loaded->client->PostMcpToolCdn(ctx, endpoint.path, nlohmann::ordered_json(*request), endpoint.label);
  if (!resp.ok()) return resp.error();
  std::string path;
  // With cdn_only or a blank link, nothing is downloaded, so path stays empty and no file_path
  // line is printed.
  if (!options.cdn_only && !Trimmed(resp->cdn_url).empty()) {
    // A download error returns before any output, so a failed run prints nothing.
    auto stored = options.env.cdn->DownloadToDir(ctx, resp->cdn_url, options.output_dir, endpoint.prefix);
    if (!stored.ok()) return stored.error();
    path = *stored;
  }
  return WriteChartDataOutput(options.env.Out(), resp->cdn_url, path, resp->common_resp);
}

}  // namespace orvel::commands::big_data
