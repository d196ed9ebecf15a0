// The run functions of the big_data commands, called directly with a fake
// authorised client and a fake CDN on 127.0.0.1.

#include <deque>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/commands/big_data/custom_sql_command.h"
#include "orvel-cli/commands/big_data/download_commands.h"
#include "orvel-cli/commands/big_data/list_commands.h"
#include "orvel-cli/commands/big_data/report_commands.h"
#include "orvel-cli/commands/big_data/user_commands.h"
#include "orvel-cli/config/store.h"
#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace orvel::commands::big_data {
namespace {

using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::TempDir;

// A single recorded request. The payload is parsed again into plain nlohmann::json, which sorts
// the keys, so body.dump() comes out in alphabetical key order. This is why every expected body
// string below is written with its keys sorted.
struct Posted {
  std::string path;
  nlohmann::json body;
};

// The authorised client: answers per path from a queue, then from a
// standing answer; records every post.
class FakePoster : public orvel::big_data::DataPoster {
 public:
  // A request is recorded before it is answered, so failed requests are counted in posted as well.
  // The size argument is ignored.
  platform::Result<std::string> PostData(const platform::cancel::Context&, std::string_view path,
                                         const nlohmann::ordered_json& payload, size_t) override {
    posted.push_back({std::string(path), nlohmann::json::parse(payload.dump())});
    // operator[] adds an empty queue for a path it has not seen, so that path falls through to the
    // standing answer.
    auto& queue = queued[std::string(path)];
    // Queued answers are used once each, oldest first. A test can therefore give different answers
    // to several requests on one path.
    if (!queue.empty()) {
      auto answer = queue.front();
      queue.pop_front();
      return answer;
    }
    auto standing = answers.find(std::string(path));
    // A path with no queued or standing answer fails, so an unexpected request shows up as an
    // error.
    if (standing == answers.end()) return platform::Error("fake: nothing for " + std::string(path));
    return standing->second;
  }

  // These are answers for each path that do not run out. An answer can be data or an error.
  std::map<std::string, platform::Result<std::string>> answers;
  std::map<std::string, std::deque<platform::Result<std::string>>> queued;
  std::vector<Posted> posted;
};

// gtest makes a new fixture for each test, so each test starts with its own poster, temp dir, fake
// CDN server and load count.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    poster_ = std::make_shared<FakePoster>();
    // Only the out stream is set. All command output is captured here and can be compared as text.
    env_.io.out = &out_;
    // This is the real downloader. It fetches only the cdn_ URLs that a test puts into an answer.
    env_.cdn = std::make_shared<const orvel::big_data::CdnDownloader>();
    // The clock is fixed, so the time-stamped CSV names and updated_at are the same on every run.
    env_.now = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1781159555)}; };
    env_.cache_path = dir_.Join("big_data.json");
    // The loader counts each call. When load_error_ is set it fails, which lets a test see whether
    // the flag checks ran before the configuration was read.
    env_.load_client = [this](const cli_context::Factory&, std::string_view project) -> platform::Result<LoadedClient> {
      ++loads_;
      if (!load_error_.empty()) return platform::Error(load_error_);
      LoadedClient loaded;
      loaded.client = std::make_shared<orvel::big_data::Client>(poster_);
      // env_record_ is copied at each load, so changing its time_zone before a run changes the
      // zone that run sends.
      loaded.env = env_record_;
      loaded.env_name = "prod";
      loaded.cloud = "aws";
      loaded.merchant = "4";
      // The scope is fixed at env prod, cloud aws, merchant 4, and project 34 unless a project is
      // passed.
      loaded.project = project.empty() ? "34" : std::string(project);
      return loaded;
    };
  }

  // insert_or_assign replaces any earlier standing answer for the path.
  void Answer(const std::string& path, std::string data) { poster_->answers.insert_or_assign(path, std::move(data)); }

  std::shared_ptr<FakePoster> poster_;
  std::ostringstream out_;
  CommandEnv env_;
  TempDir dir_;
  FakeHttpServer cdn_;
  config::Env env_record_;
  std::string load_error_;
  // This counts client loads across the test, so a test can check that a rejected flag never
  // reached the loader.
  int loads_ = 0;
};

// The chart data request is checked for its time zone choice, its output with and without
// download, and the id check that comes before loading.
TEST_F(CommandsTest, ChartDataTimeZoneDownloadAndOutput) {
  cdn_.Respond("GET", "/c/export.xlsx", FakeResponse::Text("sheet"));
  Answer("/orvel_cli/dashboard/chart_data_cdn_url",
         R"({"cdn_url":")" + cdn_.Url("/c/export.xlsx") + R"(","common_resp":{"code":0,"msg":"ok"}})");
  const struct {
    int flag;
    int env_zone;
    int sent;
  } zones[] = {{0, 0, 8}, {0, -5, -5}, {3, -5, 3}};
  for (const auto& z : zones) {
    out_.str("");
    env_record_.time_zone = z.env_zone;
    ChartDataOptions options{.env = env_, .id = 42, .time_zone = z.flag, .cdn_only = true};
    ASSERT_TRUE(RunChartData({}, options).ok());
    EXPECT_EQ(poster_->posted.back().body, (nlohmann::json{{"chart_id", 42}, {"time_zone", z.sent}}));
  }
  EXPECT_EQ(out_.str(), "cdn_url: " + cdn_.Url("/c/export.xlsx") + "\ncommon_resp.code: 0\ncommon_resp.msg: ok\n");
  EXPECT_EQ(cdn_.request_count(), 0u);

  out_.str("");
  // Without cdn_only the link is fetched into the temp dir under the chart id prefix.
  ChartDataOptions download{.env = env_, .id = 42, .output_dir = dir_.path()};
  ASSERT_TRUE(RunChartData({}, download).ok());
  EXPECT_EQ(out_.str(), "cdn_url: " + cdn_.Url("/c/export.xlsx") + "\nfile_path: " + dir_.Join("42_export.xlsx") +
                            "\ncommon_resp.code: 0\ncommon_resp.msg: ok\n");
  EXPECT_EQ(platform::fs::ReadFile(dir_.Join("42_export.xlsx")).value_or(""), "sheet");

  const int loads = loads_;
  ChartDataOptions no_id{.env = env_};
  // The default id of 0 is rejected. loads_ staying the same shows this happens before the client
  // is loaded.
  EXPECT_EQ(RunChartData({}, no_id).error().text(), "--id 必填且须大于 0");
  EXPECT_EQ(loads_, loads);
}

// Bad answers are turned into errors and nothing is printed. There are two cases: a field of the
// wrong JSON type, and a non-zero common_resp code.
TEST_F(CommandsTest, ChartDataAnswerErrors) {
  const struct {
    std::string data;
    std::string error;
  } cases[] = {
      {R"({"cdn_url":7})",
       "解析 chart_data_cdn_url 响应失败: json: cannot unmarshal number into field cdn_url of type string"},
      {R"({"cdn_url":"x","common_resp":{"code":1}})", "[NET_API_ERROR] 业务错误 code=1 msg=unknown error"},
  };
  for (const auto& c : cases) {
    Answer("/orvel_cli/dashboard/chart_data_cdn_url", c.data);
    ChartDataOptions options{.env = env_, .id = 1};
    EXPECT_EQ(RunChartData({}, options).error().text(), c.error);
  }
  // Nothing is printed for either case, since output is written only after a good answer.
  EXPECT_EQ(out_.str(), "");
}

// Tests dashboard downloads: a list with one linked chart, a null entry and an entry without a
// link. It also covers a failing download and the JSON flags.
TEST_F(CommandsTest, DashboardData) {
  cdn_.Respond("GET", "/d/a.csv", FakeResponse::Text("a"));
  cdn_.Respond("GET", "/d/gone.csv", FakeResponse::Text("nope", 404));
  Answer("/orvel_cli/dashboard/dashboard_data_cdn_url",
         R"({"cdn_url_list":[{"chart_id":7,"chart_name":"DAU","chart_type":2,"cdn_url":")" + cdn_.Url("/d/a.csv") +
             R"("},null,{"chart_name":"no link"}],"common_resp":{"code":0}})");
  // The two JSON flags are passed through as given, including the empty object in small_charts.
  DashboardDataOptions options{.env = env_,
                               .id = 9,
                               .result_type = 1,
                               .attribute_names = {"a", "b"},
                               .small_charts = R"([{"chart_id":7},{}])",
                               .dashboard_time = R"({"start_time":"s"})",
                               .output_dir = dir_.path()};
  ASSERT_TRUE(RunDashboardData({}, options).ok());
  // No zone flag is set and the environment gives none, so time_zone is the fallback of 8.
  EXPECT_EQ(poster_->posted.back().body.dump(),
            R"({"attribute_name_list":["a","b"],"dashboard_id":9,"dashboard_time_param":{"start_time":"s"},)"
            R"("result_type":1,"small_chart_list":[{"chart_id":7},{}],"time_zone":8})");
  // Entries are numbered from 1 by their place in the answer. The null second entry is left out,
  // so the entry with no link appears as [3] with only its name and no file_path.
  EXPECT_EQ(out_.str(), "[1]\nchart_id: 7\nchart_name: DAU\nchart_type: 2\ncdn_url: " + cdn_.Url("/d/a.csv") +
                            "\nfile_path: " + dir_.Join("7_a.csv") +
                            "\n\n[3]\nchart_name: no link\n\ncommon_resp.code: 0\n");

  out_.str("");
  // The second chart's link answers 404. The whole command fails with the chart id in the error,
  // and no partial output is printed.
  Answer("/orvel_cli/dashboard/dashboard_data_cdn_url",
         R"({"cdn_url_list":[{"chart_id":8,"cdn_url":")" + cdn_.Url("/d/gone.csv") + R"("}]})");
  DashboardDataOptions failing{.env = env_, .id = 9, .output_dir = dir_.path()};
  EXPECT_EQ(RunDashboardData({}, failing).error().text(), "chart_id=8: [NET_API_ERROR] CDN HTTP 404: nope");
  EXPECT_EQ(out_.str(), "");

  const int loads = loads_;
  // Unterminated JSON in --small_charts is parsed only after the client is loaded, so loads_ goes
  // up by exactly one.
  DashboardDataOptions bad_json{.env = env_, .id = 9, .small_charts = "[{"};
  EXPECT_EQ(RunDashboardData({}, bad_json).error().text(), "解析 --small_charts 失败: unexpected end of JSON input");
  EXPECT_EQ(loads_, loads + 1);  // after the sign-in check
  // A chart id must be written as an integer: 1e3 is not chart 1000.
  for (const char* id : {"1e3", "1000.0"}) {
    DashboardDataOptions float_id{.env = env_, .id = 9, .small_charts = std::string(R"([{"chart_id":)") + id + "}]"};
    EXPECT_EQ(RunDashboardData({}, float_id).error().text(),
              "解析 --small_charts 失败: json: cannot unmarshal number into field chart_id of type int64")
        << id;
  }
}

// CDN file downloads use the fixed prefix for each file kind. An answer with no link prints
// nothing.
TEST_F(CommandsTest, CdnFilesUsePrefixes) {
  cdn_.Respond("GET", "/f/plan", FakeResponse::Text("p"));
  Answer("/orvel_cli/data_trace/list_dev_plan_events", R"({"cdn_url":")" + cdn_.Url("/f/plan") + R"("})");
  Answer("/orvel_cli/metadata/schema", R"({})");
  // The link has no extension. The stored name is the prefix plus "_plan" plus ".dat".
  CdnFileOptions plan{.env = env_, .file = CdnFile::kDevPlanEvent, .output_dir = dir_.path()};
  ASSERT_TRUE(RunCdnFile({}, plan).ok());
  EXPECT_EQ(out_.str(),
            "cdn_url: " + cdn_.Url("/f/plan") + "\nfile_path: " + dir_.Join("dev_plan_event_plan.dat") + "\n");
  out_.str("");
  CdnFileOptions metadata{.env = env_, .file = CdnFile::kMetadata};
  ASSERT_TRUE(RunCdnFile({}, metadata).ok());
  EXPECT_EQ(out_.str(), "");  // no link, no result code: nothing to print
  // These file requests send an empty JSON object as the body.
  EXPECT_EQ(poster_->posted.back().body, nlohmann::json::object());
}

// Tests user lookups: one named field, all fields, a failing field, and a blank value. It also
// covers user property lookups.
TEST_F(CommandsTest, UserLookups) {
  Answer("/orvel_cli/user_insight/user/list", R"({"users":[{"id":12345678901234567890}]})");
  // The blank-padded positional value is trimmed to "ann". With field_name given, exactly one
  // request is made.
  UserListOptions one{.env = env_, .args = {" ann "}, .field_name = "st_user_id"};
  ASSERT_TRUE(RunUserList({}, one).ok());
  ASSERT_EQ(poster_->posted.size(), 1u);
  EXPECT_EQ(
      poster_->posted[0].body.dump(),
      R"({"indicator_conf_models":{"field_kind":2,"field_name":"st_user_id","field_type":"文本","interval_type":11,)"
      R"("values":["ann"]},"paging_param":{"page":1,"size":20},"query_count_limit":20,"time_zone":8})");
  // The answer is printed under the key of the field that was asked for.
  EXPECT_EQ(out_.str(), "{\"st_user_id\":{\"users\":[{\"id\":12345678901234567890}]}}\n");

  out_.str("");
  // With no field name, three requests are made, bringing the total to four. The queued answers go
  // to the first two, st_role_id then st_user_id, and st_distinct_id gets the standing answer. The
  // output keys are printed sorted.
  poster_->queued["/orvel_cli/user_insight/user/list"] = {std::string("null"), std::string("[1]")};
  UserListOptions all{.env = env_, .field_value = "ann"};
  ASSERT_TRUE(RunUserList({}, all).ok());
  EXPECT_EQ(poster_->posted.size(), 4u);
  EXPECT_EQ(
      out_.str(),
      "{\"st_distinct_id\":{\"users\":[{\"id\":12345678901234567890}]},\"st_role_id\":null,\"st_user_id\":[1]}\n");

  // The first field queried is st_role_id. Its failure stops the lookup, and the error is tagged
  // with that field.
  poster_->queued["/orvel_cli/user_insight/user/list"] = {platform::Error("[NET_TIMEOUT] request failed")};
  UserListOptions failing{.env = env_, .field_value = "ann"};
  EXPECT_EQ(RunUserList({}, failing).error().text(), "st_role_id: [NET_TIMEOUT] request failed");
  // A positional value of only spaces counts as no value at all.
  UserListOptions missing{.env = env_, .args = {"  "}};
  EXPECT_EQ(RunUserList({}, missing).error().text(), "请传 field_value 参数或 positional 查询值");

  out_.str("");
  // Tests the user property lookup: the id is trimmed, search_type is 1, and the flag zone is
  // sent. A null answer prints null and then the notice that there is no data.
  Answer("/orvel_cli/user_insight/user_prop/list", "null");
  UserPropListOptions props{.env = env_, .st_user_id = " u1 ", .time_zone = 2};
  ASSERT_TRUE(RunUserPropList({}, props).ok());
  EXPECT_EQ(poster_->posted.back().body.dump(), R"({"search_type":1,"st_user_id":"u1","time_zone":2})");
  EXPECT_EQ(out_.str(), "null\n数据为空\n");
  UserPropListOptions no_user{.env = env_};
  EXPECT_EQ(RunUserPropList({}, no_user).error().text(), "--st_user_id 必填");
}

// load_error_ marks the point where the loader is reached. Flag errors must come before it, and
// only the two cases with valid flags reach it.
TEST_F(CommandsTest, CustomSQLFlagChecksComeFirst) {
  load_error_ = "not signed in";
  const struct {
    std::string sql;
    int limit;
    std::string error;
  } cases[] = {
      {" ", 10, "--sql_content 必填"},
      {"select 1", 0, "--limit 必须在 1 到 100000 之间"},
      {"select 1", 100001, "--limit 必须在 1 到 100000 之间"},
      {"select 1", 1, "not signed in"},
      {"select 1", 100000, "not signed in"},
  };
  for (const auto& c : cases) {
    CustomSQLOptions options{.env = env_, .sql_content = c.sql, .limit = c.limit};
    EXPECT_EQ(RunCustomSQL({}, options).error().text(), c.error) << c.limit;
  }
  // Only the two valid cases with limits 1 and 100000 call the loader.
  EXPECT_EQ(loads_, 2);
}

TEST_F(CommandsTest, CustomSQLDownloadsOrExports) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // TZ is set to UTC so that the time-stamped CSV name comes from the fixed clock the same way on
  // any machine.
  cdn_.Respond("GET", "/x/result.csv", FakeResponse::Text("a\n1\n"));
  const std::string link = cdn_.Url("/x/result.csv");
  // When an answer has both a link and rows, the link is downloaded. Its URL is printed as both
  // cdn_url and download_url, next to the file_path.
  Answer("/orvel_cli/analytics/custom_sql", R"({"cdn_url":")" + link + R"(","items":[{"a":1}]})");
  CustomSQLOptions linked{.env = env_, .sql_content = " select 1 ", .output_dir = dir_.path()};
  ASSERT_TRUE(RunCustomSQL({}, linked).ok());
  // The defaults are sent: limit 2000 and use_engine 0, with the SQL trimmed.
  EXPECT_EQ(poster_->posted.back().body.dump(), R"({"limit":2000,"sql_content":"select 1","use_engine":0})");
  EXPECT_EQ(out_.str(), R"({"cdn_url":")" + link + R"(","download_url":")" + link + R"(","file_path":")" +
                            dir_.Join("custom_sql_result.csv") +
                            R"(","items":[{"a":1}]})"
                            "\n");

  out_.str("");
  // With no link, the rows are written to CSV. The columns are sorted, so m comes before n, and
  // the 19-digit integer stays exact.
  Answer("/orvel_cli/analytics/custom_sql", R"({"items":[{"n":1234567890123456789,"m":1234567}],"total":1})");
  CustomSQLOptions rows{.env = env_, .sql_content = "select n", .output_dir = dir_.path()};
  ASSERT_TRUE(RunCustomSQL({}, rows).ok());
  // With no link to name the file, the name is custom_sql_ plus the fixed clock's date and time.
  const std::string csv = dir_.Join("custom_sql_20260611_063235.csv");
  EXPECT_EQ(platform::fs::ReadFile(csv).value_or(""), "m,n\n1234567,1234567890123456789\n");
  EXPECT_EQ(out_.str(), R"({"file_path":")" + csv +
                            R"(","items":[{"m":1234567,"n":1234567890123456789}],"total":1})"
                            "\n");

  out_.str("");
  Answer("/orvel_cli/analytics/custom_sql", R"({"cdn_url":")" + link + R"(","items":[{"a":1}]})");
  // With no_download the link is only printed, with no download_url or file_path. The "none"
  // directory is never made.
  CustomSQLOptions quiet{.env = env_, .sql_content = "select 1", .output_dir = dir_.Join("none"), .no_download = true};
  ASSERT_TRUE(RunCustomSQL({}, quiet).ok());
  EXPECT_EQ(out_.str(), R"({"cdn_url":")" + link +
                            R"(","items":[{"a":1}]})"
                            "\n");

  // No rows is a success without a file, whatever `columns` says.
  const struct {
    std::string data;
    std::string out_or_error;
  } answers[] = {
      {"null", "null\n数据为空\n"},
      {R"({"items":null,"total":0})", "{\"items\":null,\"total\":0}\n"},
      {R"({"total":0,"items":[]})", "{\"items\":[],\"total\":0}\n"},
      {R"({"columns":["x","y"],"items":[],"total":0})", "{\"columns\":[\"x\",\"y\"],\"items\":[],\"total\":0}\n"},
      {R"({"biz_resp":{"code":500,"msg":"timeout"}})", "[NET_API_ERROR] 查询错误 code=500 msg=timeout"},
      {R"({"common_resp":{"code":3,"msg":"no"},"biz_resp":{"code":500}})", "[NET_API_ERROR] 业务错误 code=3 msg=no"},
      {R"({"columns":"x"})",
       "解析 analytics/custom_sql 响应失败: json: cannot unmarshal string into field columns of type []string"},
  };
  // Each case is compared with the printed output on success, or with the error text otherwise.
  // When both codes are set, a common_resp error takes precedence over biz_resp.
  for (const auto& a : answers) {
    out_.str("");
    Answer("/orvel_cli/analytics/custom_sql", a.data);
    CustomSQLOptions options{.env = env_, .sql_content = "q", .output_dir = dir_.Join("none")};
    platform::Status st = RunCustomSQL({}, options);
    EXPECT_EQ(st.ok() ? out_.str() : st.error().text(), a.out_or_error) << a.data;
  }
  // None of the cases with no rows and no link created the output directory.
  EXPECT_FALSE(platform::fs::ReadFile(dir_.Join("none")).ok());
}

// Links in the rows are the query's data (an asset table's image and
// download columns): they go into the CSV and are never fetched, dead or not.
TEST_F(CommandsTest, CustomSQLRowsWithLinkColumnsAreExported) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Only the first image has a server route. The "/dead" link and the outside host have none, so
  // any fetch would show up as a request or an error.
  cdn_.Respond("GET", "/img/1.png", FakeResponse::Text("png"));
  const struct {
    std::string column, first, second, csv_name;
  } cases[] = {
      {"cdn_url", cdn_.Url("/img/1.png"), cdn_.Url("/img/2.png"), "custom_sql_20260611_063235.csv"},
      {"download_url", cdn_.Url("/dead"), "https://assets.example/2.zip", "custom_sql_20260611_063235_2.csv"},
  };
  for (const auto& c : cases) {
    out_.str("");
    const std::string items =
        R"([{")" + c.column + R"(":")" + c.first + R"(","id":1},{")" + c.column + R"(":")" + c.second + R"(","id":2}])";
    Answer("/orvel_cli/analytics/custom_sql", R"({"items":)" + items + R"(,"total":2})");
    CustomSQLOptions options{.env = env_, .sql_content = "select * from assets", .output_dir = dir_.path()};
    platform::Status st = RunCustomSQL({}, options);
    ASSERT_TRUE(st.ok()) << c.column << ": " << st.error().text();
    const std::string csv = dir_.Join(c.csv_name);
    EXPECT_EQ(platform::fs::ReadFile(csv).value_or(""), c.column + ",id\n" + c.first + ",1\n" + c.second + ",2\n");
    EXPECT_EQ(out_.str(), R"({"file_path":")" + csv + R"(","items":)" + items + R"(,"total":2})" + "\n");
  }
  // No link inside the rows was ever fetched.
  EXPECT_EQ(cdn_.request_count(), 0u);
}

// The flag checks run in a fixed order. Storage issue checks storage_type, event_name, from, then
// to. The detail kind checks report_date, report_time_period and failed_type before event_name.
TEST_F(CommandsTest, ReportOptionChecks) {
  load_error_ = "loader reached";
  const struct {
    ReportOptions options;
    std::string error;
  } cases[] = {
      {{.kind = ReportKind::kStat}, "loader reached"},
      {{.kind = ReportKind::kStorageIssue}, "--storage_type 必填：1 错误入库，2 入库失败"},
      {{.kind = ReportKind::kStorageIssue, .storage_type = 3}, "--storage_type 只支持 1 错误入库 或 2 入库失败"},
      {{.kind = ReportKind::kStorageIssue, .storage_type = 1}, "--event_name 必填"},
      {{.kind = ReportKind::kStorageIssue, .event_name = "e", .storage_type = 2}, "--from 必填"},
      {{.kind = ReportKind::kStorageIssue, .event_name = "e", .storage_type = 2, .from = "1"}, "--to 必填"},
      {{.kind = ReportKind::kStorageIssueDetail, .storage_type = 1}, "--report_date 必填，格式如 2026-06-24"},
      {{.kind = ReportKind::kStorageIssueDetail, .storage_type = 1, .report_date = "d"},
       "--report_time_period 必填，前后都用整点，格式如 00:00-23:00"},
      {{.kind = ReportKind::kStorageIssueDetail, .storage_type = 1, .report_date = "d", .report_time_period = "p"},
       "--failed_type 必填"},
      {{.kind = ReportKind::kStorageIssueDetail,
        .storage_type = 1,
        .failed_type = 4,
        .report_date = "d",
        .report_time_period = "p"},
       "--event_name 必填"},
  };
  for (const auto& c : cases) {
    ReportOptions options = c.options;
    options.env = env_;
    // Each case gets the fixture's environment, so any case that passes the checks reaches the
    // failing loader.
    EXPECT_EQ(RunReport({}, options).error().text(), c.error);
  }
  EXPECT_EQ(loads_, 1);
}

// Request bodies are built directly from options and a zone, with no loader. After that, the stat
// report is downloaded, and an answer of the wrong type is checked.
TEST_F(CommandsTest, ReportRequests) {
  const struct {
    ReportOptions options;
    int env_zone;
    std::string body;
  } cases[] = {
      {{.kind = ReportKind::kStat}, 0, "{}"},
      {{.kind = ReportKind::kStat,
        .search_content = " login ",
        .report_status = {1, 2},
        .report_status_set = true,
        .from = "2026-06-24",
        .to = "2026-06-24"},
       -4,
       R"({"report_status_range":[1,2],"search_content":"login","time_range":{"from_time":1782259200,"time_zone":-4,"to_time":1782345599}})"},
      {{.kind = ReportKind::kStat, .from = "1782259200", .time_zone = 0, .time_zone_set = true},
       5,
       R"({"time_range":{"from_time":1782259200,"time_zone":0}})"},
      {{.kind = ReportKind::kStorageIssue,
        .event_name = " e ",
        .storage_type = 2,
        .limit_size = 50,
        .from = "1",
        .to = "2"},
       0,
       R"({"event_name":"e","limit_size":50,"storage_type":2,"time_range":{"from_time":1,"time_zone":8,"to_time":2}})"},
      {{.kind = ReportKind::kStorageIssueDetail,
        .event_name = "e",
        .storage_type = 1,
        .failed_type = 3,
        .err_reason = " ",
        .report_date = " 2026-06-24 ",
        .report_time_period = "00:00-23:00",
        .from = "1",
        .to = "2"},
       0,
       R"({"event_name":"e","failed_type":3,"report_date":"2026-06-24","report_time_period":"00:00-23:00","storage_type":1,"time_range":{"from_time":1,"time_zone":8,"to_time":2}})"},
  };
  for (const auto& c : cases) {
    config::Env env;
    env.time_zone = c.env_zone;
    // ReportTimeZone combines the options and the environment. BuildReportRequest then fails only
    // for bad options.
    auto body = BuildReportRequest(c.options, ReportTimeZone(c.options, env));
    ASSERT_TRUE(body.ok()) << body.error().text();
    EXPECT_EQ(body->dump(), c.body);
  }

  cdn_.Respond("GET", "/r/stat.xlsx", FakeResponse::Text("x"));
  Answer("/orvel_cli/data_trace/search_report_data_stat",
         R"({"cdn_url":")" + cdn_.Url("/r/stat.xlsx") + R"(","common_resp":{"code":0}})");
  ReportOptions cdn_only{.env = env_, .kind = ReportKind::kStat, .cdn_only = true};
  ASSERT_TRUE(RunReport({}, cdn_only).ok());
  EXPECT_EQ(out_.str(), "cdn_url: " + cdn_.Url("/r/stat.xlsx") + "\ncommon_resp.code: 0\n");
  out_.str("");
  // The stat download is stored under the prefix "report_stat" plus the link's name, giving
  // report_stat_stat.xlsx.
  ReportOptions stored{.env = env_, .kind = ReportKind::kStat, .output_dir = dir_.path()};
  ASSERT_TRUE(RunReport({}, stored).ok());
  EXPECT_EQ(out_.str(), "cdn_url: " + cdn_.Url("/r/stat.xlsx") + "\nfile_path: " + dir_.Join("report_stat_stat.xlsx") +
                            "\ncommon_resp.code: 0\n");
  // A cdn_url given as an array is rejected when the answer is decoded, with a message naming the
  // endpoint.
  Answer("/orvel_cli/data_trace/search_storage_detail", R"({"cdn_url":[]})");
  ReportOptions bad{
      .env = env_, .kind = ReportKind::kStorageIssue, .event_name = "e", .storage_type = 1, .from = "1", .to = "2"};
  EXPECT_EQ(RunReport({}, bad).error().text(),
            "解析 search_storage_detail 响应失败: json: cannot unmarshal array into field cdn_url of type string");
}

// The cache lifecycle: info fails before any update, update stores both lists, and info then reads
// them back.
TEST_F(CommandsTest, UpdateThenInfo) {
  InfoOptions before{.env = env_};
  // Before any update there is no cache for the scope. The error names the scope and tells the
  // user to run big_data update.
  EXPECT_EQ(RunInfo({}, before).error().text(),
            "[INP_MISSING] 未找到缓存：env=prod cloud=aws merchant=4 project=34，请先执行 big_data update");

  Answer("/orvel_cli/dashboard/list", R"([{"id":1,"name":"<d>"}])");
  Answer("/orvel_cli/dashboard/chart/list", R"([{"id":"2"},{"id":3}])");
  UpdateOptions update{.env = env_};
  ASSERT_TRUE(RunUpdate({}, update).ok());
  // The first post is the dashboard list and the second is the chart list, which uses chart_type 6
  // with paging page 1, size 100.
  EXPECT_EQ(poster_->posted[1].body.dump(),
            R"({"chart_type":6,"owner_filter":2,"paging_param":{"page":1,"size":100},"permission":3})");
  // update prints a summary with the number of dashboards and charts and the time taken from the
  // fixed clock.
  EXPECT_EQ(
      out_.str(),
      R"({"cache_path":")" + env_.cache_path +
          R"(","charts":2,"dashboards":1,"scope":{"env":"prod","cloud":"aws","merchant":"4","project":"34"},"updated_at":"2026-06-11T06:32:35Z"})"
          "\n");
  out_.str("");
  InfoOptions info{.env = env_};
  ASSERT_TRUE(RunInfo({}, info).ok());
  EXPECT_EQ(
      out_.str(),
      R"({"scope":{"env":"prod","cloud":"aws","merchant":"4","project":"34"},"updated_at":"2026-06-11T06:32:35Z","time_zone":8,)"
      R"("dashboards":[{"id":1,"name":"\u003cd\u003e"}],"charts":[{"id":"2"},{"id":3}],"cache_path":")" +
          env_.cache_path + "\"}\n");

  // When the chart list fails, update returns the error with that endpoint's path in front.
  poster_->answers.insert_or_assign("/orvel_cli/dashboard/chart/list", platform::Error("[NET_TIMEOUT] request failed"));
  UpdateOptions failing{.env = env_};
  EXPECT_EQ(RunUpdate({}, failing).error().text(), "dashboard/chart/list: [NET_TIMEOUT] request failed");
}

}  // namespace
}  // namespace orvel::commands::big_data
