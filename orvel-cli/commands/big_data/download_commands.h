// -----------------------------------------------------------------------------
// File: download_commands.h
// -----------------------------------------------------------------------------
//
// The big_data commands that ask the platform for CDN links and download the
// files: `chart_data`, `dashboard_data`, and `track_scheme`, `metadata` and
// `dev_plan_event` (one link each). Output is printed only once every request
// and download has succeeded.
//
// Example:
//
//   ChartDataOptions options{.env = env, .id = 42};
//   RunChartData(ctx, options);
//   // cdn_url: https://cdn/x.xlsx
//   // file_path: /tmp/42_x.xlsx

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_DOWNLOAD_COMMANDS_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_DOWNLOAD_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "orvel-cli/commands/big_data/command_env.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

struct ChartDataOptions {
  CommandEnv env{};
  int64_t id = 0;
  int time_zone = 0;
  bool cdn_only = false;
  std::string output_dir = "/tmp";
};
// Error before anything else: "--id 必填且须大于 0".
platform::Status RunChartData(const platform::cancel::Context& ctx, ChartDataOptions& options);

struct DashboardDataOptions {
  CommandEnv env{};
  int64_t id = 0;
  int time_zone = 0;
  int result_type = 0;
  std::vector<std::string> attribute_names{};
  std::string small_charts{};    // JSON array text
  std::string dashboard_time{};  // JSON object text
  bool cdn_only = false;
  std::string output_dir = "/tmp";
};
// Errors: "--id 必填且须大于 0"; after the loader "解析 --small_charts 失败: <cause>",
// "解析 --dashboard_time 失败: <cause>"; a download "chart_id=N: <cause>".
platform::Status RunDashboardData(const platform::cancel::Context& ctx, DashboardDataOptions& options);

// Which one-link file a CdnFileOptions command fetches.
enum class CdnFile { kTrackingScheme, kMetadata, kDevPlanEvent };

struct CdnFileOptions {
  CommandEnv env{};
  CdnFile file = CdnFile::kMetadata;
  bool cdn_only = false;
  std::string output_dir = "/tmp";
};
platform::Status RunCdnFile(const platform::cancel::Context& ctx, CdnFileOptions& options);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_DOWNLOAD_COMMANDS_H_
