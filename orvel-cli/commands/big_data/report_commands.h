// -----------------------------------------------------------------------------
// File: report_commands.h
// -----------------------------------------------------------------------------
//
// The data-reporting queries: `report_stat` (counts per event),
// `report_storage_issue` (events stored with errors or not stored) and
// `report_storage_issue_detail` (their rows). Each posts a request map with
// an optional time window and downloads the spreadsheet the answer links to.
//
// Example:
//
//   ReportOptions options{.env = env, .kind = ReportKind::kStat, .from = "2026-06-01", .to = "2026-06-15"};
//   RunReport(ctx, options);   // cdn_url: ...  file_path: /tmp/report_stat_x.xlsx

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_REPORT_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_REPORT_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvel-cli/commands/big_data/command_env.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

enum class ReportKind { kStat, kStorageIssue, kStorageIssueDetail };

struct ReportOptions {
  CommandEnv env{};
  ReportKind kind = ReportKind::kStat;
  // report_stat
  std::string search_content{};
  std::vector<int32_t> report_status{};
  bool report_status_set = false;  // --report_status was on the command line
  // storage commands
  std::string event_name{};
  int32_t storage_type = 0;
  int limit_size = 0;
  // detail
  int32_t failed_type = 0;
  std::string err_reason{};
  std::string report_date{};
  std::string report_time_period{};
  // all
  std::string from{};
  std::string to{};
  int time_zone = 0;
  bool time_zone_set = false;  // --time_zone was on the command line
  bool cdn_only = false;
  std::string output_dir = "/tmp";
};

// The required options of the storage commands (first failure wins).
platform::Status RequireReportOptions(const ReportOptions& options);

// The time zone of the report queries: the flag whenever given (0 too),
// else the environment's, else 8.
int ReportTimeZone(const ReportOptions& options, const config::Env& env);

// The request map (keys in byte order), time window last.
platform::Result<nlohmann::json> BuildReportRequest(const ReportOptions& options, int time_zone);

platform::Status RunReport(const platform::cancel::Context& ctx, ReportOptions& options);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_REPORT_COMMANDS_H_
