#include "orvel-cli/commands/big_data/big_data.h"

#include <memory>

#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/commands/big_data/custom_sql_command.h"
#include "orvel-cli/commands/big_data/download_commands.h"
#include "orvel-cli/commands/big_data/list_commands.h"
#include "orvel-cli/commands/big_data/report_commands.h"
#include "orvel-cli/commands/big_data/user_commands.h"
#include "orvel-cli/commands/known_data/update_skill.h"

namespace orvel::commands::big_data {
namespace {

using command::Args;
using command::Command;

constexpr char kOutputDirHelp[] = "下载目录（默认 /tmp）";
constexpr char kCdnOnlyHelp[] = "仅返回接口响应，不下载文件";
constexpr char kTimeZoneHelp[] = "时区偏移，覆盖配置文件";

// Everything a command's run needs from the group at run time.
struct Group {
  CommandEnv env;
  std::string project;  // the persistent --project

  CommandEnv For(const Command& cmd) const {
    CommandEnv e = env;
    e.io = cli_context::MakeFactory(cmd.Out(), cmd.Err());
    e.project = project;
    return e;
  }
};

// Adds a command whose flags live in a shared `Options` record; `run` gets
// the record with its environment filled in.
template <typename Options>
Command& AddRunner(Command& parent, const std::shared_ptr<Group>& group, Command::Spec spec,
                   std::shared_ptr<Options> options,
                   platform::Status (*run)(const platform::cancel::Context&, Options&)) {
  spec.run = [group, options, run](Command& cmd, const Args&) {
    options->env = group->For(cmd);
    return run(cmd.Context(), *options);
  };
  return parent.AddCommand(std::make_unique<Command>(std::move(spec)));
}

void AddListCommands(Command& bd, const std::shared_ptr<Group>& group) {
  auto update = std::make_shared<UpdateOptions>();
  Command& update_cmd = AddRunner(bd, group,
                                  {.use = "update",
                                   .short_help = "更新 数据分析 信息",
                                   .long_help = "拉取看板与报表列表并缓存到 ~/.orvel-cli/big_data.json"},
                                  update, &RunUpdate);
  update_cmd.Flags().Bool("md", &update->md, false, "输出 Markdown 表格，而不是 JSON summary");
  known_data::AddBigDataUpdateSkillCommand(bd,
                                           [group](const platform::cancel::Context& ctx,
                                                   const Command& cmd) -> platform::Result<known_data::KnownDataFetch> {
                                             auto fetch = FetchBigDataProjectEntry(ctx, group->For(cmd));
                                             if (!fetch.ok()) return fetch.error();
                                             return known_data::KnownDataFetch{.context = KnownDataContext(*fetch),
                                                                               .lists = KnownDataListsOf(*fetch)};
                                           });
  AddRunner(bd, group,
            {.use = "info",
             .short_help = "查看当前上下文的看板与报表缓存",
             .long_help = "从 ~/.orvel-cli/big_data.json 读取当前 env/cloud/merchant/project 的缓存"},
            std::make_shared<InfoOptions>(), &RunInfo);
}

void AddDownloadCommands(Command& bd, const std::shared_ptr<Group>& group) {
  auto chart = std::make_shared<ChartDataOptions>();
  Command& chart_cmd =
      AddRunner(bd, group,
                {.use = "chart_data",
                 .short_help = "按报表 id 获取 CDN 数据并下载",
                 .long_help = "调用 chart_data_cdn_url 获取报表 CDN 地址，下载到本地并返回接口响应与文件绝对路径"},
                chart, &RunChartData);
  chart_cmd.Flags().Int64("id", &chart->id, 0, "报表 id");
  chart_cmd.Flags().Int("time_zone", &chart->time_zone, 0, kTimeZoneHelp);
  chart_cmd.Flags().Bool("cdn_only", &chart->cdn_only, false, kCdnOnlyHelp);
  chart_cmd.Flags().String("output-dir", &chart->output_dir, "/tmp", kOutputDirHelp);

  auto dash = std::make_shared<DashboardDataOptions>();
  Command& dash_cmd = AddRunner(
      bd, group,
      {.use = "dashboard_data",
       .short_help = "按看板 id 获取各报表 CDN 数据并下载",
       .long_help = "调用 dashboard_data_cdn_url 获取看板下各报表 CDN 地址，下载到本地并返回接口响应与文件绝对路径"},
      dash, &RunDashboardData);
  dash_cmd.Flags().Int64("id", &dash->id, 0, "看板 id");
  dash_cmd.Flags().Int("time_zone", &dash->time_zone, 0, kTimeZoneHelp);
  dash_cmd.Flags().Int("result_type", &dash->result_type, 0, "返回结构类型：0 平铺（默认）1 分层 2 饼图");
  dash_cmd.Flags().StringSlice("attribute_name", &dash->attribute_names, {}, "看板报表公共事件属性，可重复传入");
  dash_cmd.Flags().String("small_charts", &dash->small_charts, "", "小图信息 JSON 数组，对应 small_chart_list");
  dash_cmd.Flags().String("dashboard_time", &dash->dashboard_time, "",
                          "看板自定义查询时间 JSON，对应 dashboard_time_param");
  dash_cmd.Flags().Bool("cdn_only", &dash->cdn_only, false, kCdnOnlyHelp);
  dash_cmd.Flags().String("output-dir", &dash->output_dir, "/tmp", kOutputDirHelp);

  struct FileCommand {
    CdnFile file;
    Command::Spec spec;
  };
  const FileCommand files[] = {
      {CdnFile::kTrackingScheme,
       {.use = "track_scheme",
        .short_help = "获取当前项目埋点方案并下载",
        .long_help =
            "调用 get_tracking_scheme 获取当前项目埋点事件、事件属性、用户属性 CDN 地址，下载到本地并返回文件路径",
        .aliases = {"tarck_scheme"}}},
      {CdnFile::kMetadata,
       {.use = "metadata",
        .short_help = "获取当前项目元数据并下载",
        .long_help = "调用 metadata/schema 获取当前项目元数据，所有表、字段、类型和枚举信息，CDN 地址"}},
      {CdnFile::kDevPlanEvent,
       {.use = "dev_plan_event",
        .short_help = "获取开发计划事件并下载",
        .long_help = "调用 list_dev_plan_events 获取当前项目开发计划事件 CDN 地址，下载到本地并返回文件路径"}},
  };
  for (const FileCommand& f : files) {
    auto options = std::make_shared<CdnFileOptions>();
    options->file = f.file;
    Command& cmd = AddRunner(bd, group, f.spec, options, &RunCdnFile);
    cmd.Flags().Bool("cdn_only", &options->cdn_only, false, kCdnOnlyHelp);
    cmd.Flags().String("output-dir", &options->output_dir, "/tmp", kOutputDirHelp);
  }
}

void AddUserCommands(Command& bd, const std::shared_ptr<Group>& group) {
  auto list = std::make_shared<UserListOptions>();
  Command& list_cmd = bd.AddCommand(std::make_unique<Command>(
      Command::Spec{.use = "user_list [field_value]",
                    .short_help = "按字段模糊定位用户",
                    .long_help = "按字段模糊定位用户；field_value 可传 positional 参数或 --field_value",
                    .args = command::MaximumNArgs(1),
                    .run = [group, list](Command& cmd, const Args& args) {
                      list->env = group->For(cmd);
                      list->args = args;
                      return RunUserList(cmd.Context(), *list);
                    }}));
  list_cmd.Flags().String("field_name", &list->field_name, "",
                          "查询字段：st_role_id / st_user_id / st_distinct_id；不传则三个字段各查一遍");
  list_cmd.Flags().String("field_value", &list->field_value, "", "查询值（字符串，必填）");
  list_cmd.Flags().Int("page", &list->page, 1, "分页 page");
  list_cmd.Flags().Int("size", &list->size, 20, "分页 size");
  list_cmd.Flags().Int("query_count_limit", &list->query_count_limit, 20, "查询条数上限");
  list_cmd.Flags().Int("time_zone", &list->time_zone, 0, kTimeZoneHelp);

  auto props = std::make_shared<UserPropListOptions>();
  Command& props_cmd = AddRunner(
      bd, group,
      {.use = "user_prop_list", .short_help = "按 st_user_id 查用户属性", .long_help = "按 st_user_id 查用户属性"},
      props, &RunUserPropList);
  props_cmd.Flags().String("st_user_id", &props->st_user_id, "", "user_list 返回的 st_user_id");
  props_cmd.Flags().Int("time_zone", &props->time_zone, 0, kTimeZoneHelp);
}

void AddCustomSQLCommand(Command& bd, const std::shared_ptr<Group>& group) {
  auto options = std::make_shared<CustomSQLOptions>();
  Command& cmd = AddRunner(bd, group,
                           {.use = "custom_sql",
                            .short_help = "执行自定义 SQL 查询",
                            .long_help = "调用 analytics/custom_sql 执行自定义 "
                                         "SQL，返回查询结果；如可识别下载链接则下载原文件，否则把结果集导出到本地 CSV",
                            .args = command::NoArgs},
                           options, &RunCustomSQL);
  cmd.Flags().String("sql_content", &options->sql_content, "", "SQL 查询语句（必填）");
  cmd.Flags().Int("limit", &options->limit, 2000, "限制返回行数，最大 100000");
  cmd.Flags().Int("use_engine", &options->use_engine, 0, "使用引擎：0 默认 4 athena");
  cmd.Flags().String("output-dir", &options->output_dir, "/tmp", kOutputDirHelp);
  cmd.Flags().Bool("no_download", &options->no_download, false, "只输出查询结果，不落地文件");
}

void AddReportCommand(Command& bd, const std::shared_ptr<Group>& group, ReportKind kind, Command::Spec spec) {
  auto options = std::make_shared<ReportOptions>();
  options->kind = kind;
  spec.args = command::NoArgs;
  spec.run = [group, options](Command& cmd, const Args&) {
    options->env = group->For(cmd);
    options->report_status_set = cmd.FlagChanged("report_status");
    options->time_zone_set = cmd.FlagChanged("time_zone");
    return RunReport(cmd.Context(), *options);
  };
  Command& cmd = bd.AddCommand(std::make_unique<Command>(std::move(spec)));
  command::FlagSet& flags = cmd.Flags();
  const bool stat = kind == ReportKind::kStat;
  flags.String("from", &options->from, "",
               stat ? "开始时间，支持 Unix 秒或 UTC 自然时间，如 2026-06-24 00:00:00 / 2026年6月24日0时0分0秒"
                    : "开始时间（必填），支持 Unix 秒或 UTC 自然时间，如 2026-06-24 00:00:00 / 2026年6月24日0时0分0秒");
  flags.String("to", &options->to, "",
               stat ? "结束时间，支持 Unix 秒或自然时间；只传日期时按当天 23:59:59"
                    : "结束时间（必填），支持 Unix 秒或自然时间；只传日期时按当天 23:59:59");
  flags.Int("time_zone", &options->time_zone, 0, "目标时区偏移，覆盖配置文件；如 UTC+8 传 8，UTC-4 传 -4");
  flags.Bool("cdn_only", &options->cdn_only, false, kCdnOnlyHelp);
  flags.String("output-dir", &options->output_dir, "/tmp", kOutputDirHelp);
  if (stat) {
    flags.String("search_content", &options->search_content, "", "事件/事件展示名模糊筛选");
    flags.Int32Slice("report_status", &options->report_status, {},
                     "上报状态筛选：1 正常，2 异常；可重复传入或逗号分隔");
    return;
  }
  flags.String("event_name", &options->event_name, "", "事件名称（必填）");
  flags.Int32("storage_type", &options->storage_type, 0, "问题类型：1 错误入库，2 入库失败（必填）");
  flags.Int("limit_size", &options->limit_size, 0, "分页大小（默认后端 1000）");
  if (kind == ReportKind::kStorageIssueDetail) {
    flags.Int32("failed_type", &options->failed_type, 0, "失败类型（必填）");
    flags.String("err_reason", &options->err_reason, "", "错误/失败原因模糊匹配；不传则返回所有数据");
    flags.String("report_date", &options->report_date, "", "上报日期（必填），格式 2026-06-24");
    flags.String("report_time_period", &options->report_time_period, "",
                 "上报时间段（必填），前后都用整点，格式 00:00-23:00");
  }
}

void AddReportCommands(Command& bd, const std::shared_ptr<Group>& group) {
  AddReportCommand(
      bd, group, ReportKind::kStat,
      {.use = "report_stat",
       .short_help = "查询上报统计并下载",
       .long_help = "按事件/展示名、上报状态、时间范围筛选，返回上报量、成功量、失败量、错误量等统计数据的 Excel CDN "
                    "下载链接并下载到本地"});
  AddReportCommand(bd, group, ReportKind::kStorageIssue,
                   {.use = "report_storage_issue",
                    .short_help = "查询上报存储问题统计并下载",
                    .long_help = "按 storage_type 区分错误入库/入库失败，查询有错误或失败的事件统计信息，返回 Excel "
                                 "CDN 下载链接并下载到本地"});
  AddReportCommand(bd, group, ReportKind::kStorageIssueDetail,
                   {.use = "report_storage_issue_detail",
                    .short_help = "查询上报存储问题明细并下载",
                    .long_help = "按 storage_type 区分错误入库/入库失败，查询有错误或失败的事件详细数据，返回 Excel "
                                 "CDN 下载链接并下载到本地"});
}

}  // namespace

CommandEnv MakeDefaultCommandEnv() {
  CommandEnv env;
  env.load_client = &LoadBigDataClient;
  // Stored names are masked against every token the process knows, as
  // everything it prints is, so the printed file_path names the real file.
  env.cdn = std::make_shared<const orvel::big_data::CdnDownloader>(
      [] { return orvel::auth::ProcessOutputSecrets().Current(); });
  env.now = orvel::big_data::DefaultClock();
  return env;
}

int DataTimeZone(int flag, const config::Env& env) {
  if (flag != 0) return flag;
  return env.time_zone != 0 ? env.time_zone : 8;
}

void AddBigDataCommand(Command& root, CommandEnv env) {
  auto group = std::make_shared<Group>();
  group->env = std::move(env);
  Command& bd = root.AddCommand(std::make_unique<Command>(Command::Spec{
      .use = "big_data", .short_help = "大数据、埋点数据检索分析", .long_help = "大数据、埋点数据检索分析"}));
  bd.PersistentFlags().String("project", &group->project, "", "临时使用指定 project id；未指定则读 current");
  // The flag variable lives in the group, which the commands' closures keep.
  AddListCommands(bd, group);
  AddDownloadCommands(bd, group);
  AddUserCommands(bd, group);
  AddCustomSQLCommand(bd, group);
  AddReportCommands(bd, group);
}

}  // namespace orvel::commands::big_data
