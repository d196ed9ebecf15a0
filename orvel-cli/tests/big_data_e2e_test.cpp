// End-to-end tests of `orvel-cli big_data`: the test build of the program
// (fixed clock through ORVEL_CLI_TEST_NOW) against a fake data platform and a
// fake download host on 127.0.0.1, with a signed-in temporary HOME.

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvel-cli/testing/banner.h"
#include "orvel-cli/testing/e2e_data_platform.h"
#include "platform/fs/files.h"
#include "platform/testing/fake_http_server.h"
#include "platform/testing/program.h"

namespace {

using orvel::testing::Envelope;
using orvel::testing::kTestNow;
using platform::testing::BuiltProgram;
using platform::testing::FakeHttpServer;
using platform::testing::FakeResponse;
using platform::testing::ProgramOptions;
using platform::testing::ProgramResult;
using platform::testing::ProgramSession;
using platform::testing::RecordedRequest;
using platform::testing::RunProgram;
using platform::testing::TempDir;

// Builds a JSON array of `count` objects with consecutive ids from `first`. Example: Page(1000, 2)
// gives [{"id":1000},{"id":1001}].
std::string Page(int first, int count) {
  std::string page = "[";
  for (int i = 0; i < count; ++i) page += (i ? "," : "") + std::string("{\"id\":") + std::to_string(first + i) + "}";
  return page + "]";
}

class BigDataE2E : public ::testing::Test {
 protected:
  // Every test starts signed in to "aws:e2e" with merchant 4 and project 34 current. The token
  // expires far in the future, so no run tries a refresh unless a test rewrites auth.json.
  void SetUp() override {
    WriteConfig(R"("current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"})", "4", true);
    home_.WriteFile(".orvel-cli/auth.json",
                    R"({"aws:e2e":{"access_token":"A0","access_token_expiry":"2099-01-01T00:00:00Z"}})");
  }

  // The env URL points at the fake platform. With `with_merchants` false, the merchant has no
  // cached entry, which the context-error cases rely on.
  void WriteConfig(const std::string& current, const std::string& current_merchant, bool with_merchants) {
    const std::string merchants =
        with_merchants ? R"(,"merchants":{"4":{"id":"4","name":"Shop","current_project":"34","projects":{)"
                         R"("34":{"id":"34","name":"Game"},"35":{"id":"35","name":"Other"}}}})"
                       : "";
    home_.WriteFile(".orvel-cli/config.json", "{" + current + R"(,"clouds":{"aws":{"envs":{"e2e":{"url":")" +
                                                  platform_.base_url() + R"(","current_merchant":")" +
                                                  current_merchant + "\"" + merchants + "}}}}}");
  }

  // Runs the test build with the fixed clock and TZ=UTC, so time-stamped names and cache stamps
  // come out the same on every machine.
  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramOptions opts;
    opts.home = home_.path();
    opts.env["ORVEL_CLI_TEST_NOW"] = kTestNow;
    opts.env["TZ"] = "UTC";
    return RunProgram(BuiltProgram("orvel-cli-e2e"), args, opts);
  }

  // The exact header the program prints first for the default context. It ends in a blank line,
  // which is where BannerProjectID stops reading.
  std::string Banner() const {
    return "Cloud:    aws\nEnv:      e2e (127.0.0.1:" + std::to_string(platform_.port()) +
           ")\nMerchant: Shop (4)\nProject:  Game (34)\n\n";
  }

  // The requests to `path` on the platform, in order.
  std::vector<RecordedRequest> Posts(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : platform_.requests()) {
      if (r.path == "/api/orvel_cli" + path) out.push_back(r);
    }
    return out;
  }

  // Wraps `data` in the success envelope as the fixed answer to a POST on the data API path.
  void Answer(const std::string& path, const std::string& data) {
    platform_.Respond("POST", "/api/orvel_cli" + path, FakeResponse::Json(Envelope(data)));
  }

  TempDir home_;
  TempDir out_;
  FakeHttpServer platform_;
  FakeHttpServer cdn_;
};

TEST_F(BigDataE2E, UpdatePagesCachesAndInfoReadsTheCache) {
  // With no cache file, info fails with exit 1 but still prints the banner first.
  ProgramResult missing = Run({"big_data", "info"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stdout_text, Banner());
  EXPECT_EQ(
      missing.stderr_text.rfind(
          "Error: [INP_MISSING] 未找到缓存：env=e2e cloud=aws merchant=4 project=34，请先执行 big_data update\n", 0),
      0u)
      << missing.stderr_text;

  // A stale entry of this context and an entry of another environment: info
  // shows the stale one as it is; update replaces it whole and keeps the other.
  const std::string stale =
      R"({"envs":{"e2e":{"clouds":{"aws":{"merchants":{"4":{"projects":{"34":{)"
      R"("updated_at":"2020-01-01T00:00:00Z","dashboards":[{"id":1,"old":true}],"charts":[]}}}}}}},)"
      R"("prod":{"clouds":{"aws":{"merchants":{"5":{"projects":{"50":{"updated_at":"x","dashboards":[],"charts":[{"id":9}]}}}}}}}}})";
  // The cache is keyed env, cloud, merchant, project. It holds one entry for this context and one
  // under "prod" that update must keep.
  home_.WriteFile(".orvel-cli/big_data.json", stale);
  ProgramResult old = Run({"big_data", "info"});
  ASSERT_EQ(old.exit_code, 0) << old.stderr_text;
  EXPECT_EQ(
      old.stdout_text,
      Banner() +
          R"({"scope":{"env":"e2e","cloud":"aws","merchant":"4","project":"34"},"updated_at":"2020-01-01T00:00:00Z","dashboards":[{"id":1,"old":true}],"charts":[],"cache_path":")" +
          home_.Join(".orvel-cli/big_data.json") + "\"}\n");

  // Pages 1 and 2 return 100 items each and page 3 returns 7, 207 in all. Each page's ids start at
  // page * 1000, so the first cached id is 1000.
  platform_.Handle("POST", "/api/orvel_cli/dashboard/list", [](const RecordedRequest& r) {
    const int page = nlohmann::json::parse(r.body)["paging_param"]["page"];
    return FakeResponse::Json(Envelope(page < 3 ? Page(page * 1000, 100) : Page(page * 1000, 7)));
  });
  Answer("/dashboard/chart/list", R"([{"id":"12345678901234567890","name":"<a&b>","v":1.50}])");
  ProgramResult update = Run({"big_data", "update"});
  ASSERT_EQ(update.exit_code, 0) << update.stderr_text;
  const std::string cache = home_.Join(".orvel-cli/big_data.json");
  EXPECT_EQ(
      update.stdout_text,
      Banner() + R"({"cache_path":")" + cache +
          R"(","charts":1,"dashboards":207,"scope":{"env":"e2e","cloud":"aws","merchant":"4","project":"34"},"updated_at":"2026-06-24T15:30:00Z"})"
          "\n");
  // Exactly three page requests means paging stopped at the first page shorter than its size of
  // 100.
  auto pages = Posts("/dashboard/list");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].body, R"({"permission":3,"owner_filter":2,"paging_param":{"page":3,"size":100}})");
  // Data requests carry the bearer token and pick merchant and project through the Merchant-Id and
  // Game-Id headers.
  EXPECT_EQ(pages[0].Header("Authorization"), "Bearer A0");
  EXPECT_EQ(pages[0].Header("Merchant-Id"), "4");
  EXPECT_EQ(pages[0].Header("Game-Id"), "34");
  EXPECT_EQ(Posts("/dashboard/chart/list")[0].body,
            R"({"permission":3,"owner_filter":2,"chart_type":6,"paging_param":{"page":1,"size":100}})");
  // The prod entry survives with its chart list unchanged, while this context's entry now holds
  // all 207 dashboards.
  const nlohmann::json file = nlohmann::json::parse(platform::fs::ReadFile(cache).value_or("{}"));
  EXPECT_EQ(file["envs"]["prod"]["clouds"]["aws"]["merchants"]["5"]["projects"]["50"]["charts"],
            nlohmann::json::parse(R"([{"id":9}])"));
  EXPECT_EQ(file["envs"]["e2e"]["clouds"]["aws"]["merchants"]["4"]["projects"]["34"]["dashboards"].size(), 207u);

  ProgramResult info = Run({"big_data", "info"});
  ASSERT_EQ(info.exit_code, 0) << info.stderr_text;
  const std::string body = info.stdout_text.substr(Banner().size());
  // info now puts a time_zone field after updated_at, which the hand-written stale entry lacked.
  EXPECT_EQ(
      body.rfind(
          R"({"scope":{"env":"e2e","cloud":"aws","merchant":"4","project":"34"},"updated_at":"2026-06-24T15:30:00Z","time_zone":8,"dashboards":[{"id":1000},)",
          0),
      0u)
      << body.substr(0, 200);
  EXPECT_NE(
      body.find(R"("charts":[{"id":"12345678901234567890","name":"\u003ca\u0026b\u003e","v":1.50}],"cache_path":")" +
                cache + "\"}\n"),
      std::string::npos);

  // A damaged cache is no cache: info reports nothing cached, update mends it.
  home_.WriteFile(".orvel-cli/big_data.json", "{\"envs\": [");
  // A cache that fails to parse is reported as missing, not as a parse error.
  ProgramResult damaged = Run({"big_data", "info"});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.stderr_text.find("未找到缓存"), std::string::npos);
  // "Other" is project 35's name in the config, so the update resolves it to Game-Id 35 and the
  // damaged file is replaced.
  ASSERT_EQ(Run({"big_data", "update", "--project", "Other"}).exit_code, 0);
  EXPECT_EQ(Posts("/dashboard/list").back().Header("Game-Id"), "35");
  EXPECT_EQ(Run({"big_data", "info", "--project", "35"}).exit_code, 0);
  EXPECT_EQ(Run({"big_data", "info"}).exit_code, 1);  // project 34 was never cached since
}

// Two updates of two projects at once: the platform holds both chart lists
// until both runs asked for theirs, so the two write the cache at nearly the
// same moment, round after round. Each keeps the other's entry.
TEST_F(BigDataE2E, UpdatesOfTwoProjectsAtOnceKeepBothEntries) {
  // Shared with the handler through a shared_ptr, so the server's threads keep it alive for as
  // long as they use it.
  struct Meeting {
    std::mutex mu;
    std::condition_variable arrived;
    int count = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  Answer("/dashboard/list", "[]");
  platform_.Handle("POST", "/api/orvel_cli/dashboard/chart/list", [meeting](const RecordedRequest& r) {
    std::unique_lock<std::mutex> lock(meeting->mu);
    // Arrivals pair up into rounds. Counts 0 and 1 are round 0 and wait until the count reaches 2;
    // counts 2 and 3 are round 1 and wait for 4. Neither run's chart list is answered until its
    // partner has asked.
    const int round = meeting->count++ / 2;
    meeting->arrived.notify_all();
    // A safety limit only: the partner run is already on its way.
    meeting->arrived.wait_for(lock, std::chrono::seconds(120), [&] { return meeting->count >= 2 * (round + 1); });
    // Each run gets a chart list holding its own project id, so a lost cache entry shows up as a
    // missing or wrong list.
    return FakeResponse::Json(Envelope(R"([{"id":)" + r.Header("Game-Id") + "}]"));
  });
  ProgramOptions opts;
  opts.home = home_.path();
  opts.env["ORVEL_CLI_TEST_NOW"] = kTestNow;
  const std::string cache = home_.Join(".orvel-cli/big_data.json");
  // Four rounds with fresh processes and an empty cache give the concurrent writes several chances
  // to collide.
  for (int round = 0; round < 4; ++round) {
    ::unlink(cache.c_str());
    // Both sessions start before either is waited on, so the two processes run at the same time.
    ProgramSession a(BuiltProgram("orvel-cli-e2e"), {"big_data", "update", "--project", "34"}, opts);
    ProgramSession b(BuiltProgram("orvel-cli-e2e"), {"big_data", "update", "--project", "35"}, opts);
    ASSERT_EQ(a.Wait(std::chrono::seconds(120)), 0) << a.Stderr();
    ASSERT_EQ(b.Wait(std::chrono::seconds(120)), 0) << b.Stderr();
    const nlohmann::json file = nlohmann::json::parse(platform::fs::ReadFile(cache).value_or("{}"));
    for (const std::string project : {"34", "35"}) {
      const nlohmann::json::json_pointer charts("/envs/e2e/clouds/aws/merchants/4/projects/" + project + "/charts");
      // A missing entry compares as JSON null, so the failure message prints the whole file
      // instead of throwing.
      EXPECT_EQ(file.contains(charts) ? file.at(charts) : nlohmann::json(),
                nlohmann::json::parse(R"([{"id":)" + project + "}]"))
          << "round " << round << ": " << file.dump();
    }
  }
}

TEST_F(BigDataE2E, KnownDataAsMarkdownAndInTheInstalledSkill) {
  Answer("/dashboard/list", R"([{"id":7,"name":"Sales | daily"}])");
  // The first chart id is a bare 20-digit number, and the Markdown table must show it digit for
  // digit.
  Answer("/dashboard/chart/list", R"([{"id":12345678901234567890,"name":"Revenue"},{"id":3,"name":"Active"}])");
  const std::string known =
      "# 已知数据\n\n> 环境信息\n> Cloud: aws\n> Env: e2e (127.0.0.1:" + std::to_string(platform_.port()) +
      ")\n> Merchant: Shop (4)\n> Project: Game (34)\n> 更新时间: 2026-06-24T15:30:00Z\n\n";
  // A "|" inside a name is escaped as "\|" so it does not split the table cell.
  const std::string dashboards = "## Dashboard\n\n| name | id |\n|------|----|\n| Sales \\| daily | 7 |\n";
  // Charts are listed by name, Active before Revenue, even though the platform returned Revenue
  // first.
  const std::string charts =
      "## Chart\n\n| name | id |\n|------|----|\n| Active | 3 |\n| Revenue | 12345678901234567890 |\n";

  ProgramResult md = Run({"big_data", "update", "--md"});
  ASSERT_EQ(md.exit_code, 0) << md.stderr_text;
  EXPECT_EQ(md.stdout_text, Banner() + known + dashboards + "\n" + charts);
  // --md only prints; no cache file is created.
  EXPECT_FALSE(platform::fs::ReadFile(home_.Join(".orvel-cli/big_data.json")).ok());  // the cache is left alone

  // The skill installed for one tool in the working directory gets the
  // section of its own list.
  ProgramOptions opts;
  opts.home = home_.path();
  opts.cwd = out_.path();
  // The skill is installed under out_, the working directory; Run uses no cwd, so it finds none.
  ASSERT_EQ(RunProgram(BuiltProgram("orvel-cli-e2e"), {"skill", "install", "--ai", "claude"}, opts).exit_code, 0);
  ProgramResult update = Run({"big_data", "update_skill", "--ai", "claude"});
  // With no skill in the working directory or the home folder, update_skill fails.
  ASSERT_EQ(update.exit_code, 1) << "no skill in the home directory yet: " << update.stdout_text;
  // Set only after the install, so the section's update time comes from the fixed clock.
  opts.env["ORVEL_CLI_TEST_NOW"] = kTestNow;
  ProgramResult local = RunProgram(BuiltProgram("orvel-cli-e2e"), {"big_data", "update_skill", "--ai", "claude"}, opts);
  ASSERT_EQ(local.exit_code, 0) << local.stderr_text;
  const std::string chart_skill = out_.Join(".claude/skills/orvel-cli/chart-data/SKILL.md");
  EXPECT_NE(local.stdout_text.find("location: local\nupdated_skill: " + chart_skill + "\n"), std::string::npos)
      << local.stdout_text;
  // The guide names the section inside its text too; only the heading line
  // starts the section.
  std::string text = platform::fs::ReadFile(chart_skill).value_or("");
  const size_t heading = text.find("\n# 已知数据\n");
  ASSERT_NE(heading, std::string::npos);
  // The chart-data skill gets the header and the chart section only; the dashboard section is not
  // written into it.
  EXPECT_EQ(text.substr(heading + 1), known + charts);
}

TEST_F(BigDataE2E, DownloadsLandInTheOutputFolder) {
  // Two download URLs: one ending in a file name and one ending in a bare folder.
  cdn_.Respond("GET", "/files/chart.xlsx", FakeResponse::Text("chart bytes"));
  cdn_.Respond("GET", "/files/", FakeResponse::Text("scheme bytes"));
  Answer("/dashboard/chart_data_cdn_url",
         R"({"cdn_url":")" + cdn_.Url("/files/chart.xlsx?sig=x") + R"(","common_resp":{"code":0,"msg":"ok"}})");
  Answer("/data_trace/get_tracking_scheme", R"({"cdn_url":")" + cdn_.Url("/files/") + R"("})");
  Answer("/dashboard/dashboard_data_cdn_url", R"({"cdn_url_list":[{"chart_id":7,"chart_name":"DAU","cdn_url":")" +
                                                  cdn_.Url("/files/chart.xlsx") + R"("}],"common_resp":{"code":200}})");

  // The query string ("?sig=x") is dropped from the saved name, which becomes the chart id plus
  // the URL's last segment.
  ProgramResult chart = Run({"big_data", "chart_data", "--id", "42", "--time_zone", "0", "--output-dir", out_.path()});
  ASSERT_EQ(chart.exit_code, 0) << chart.stderr_text;
  EXPECT_EQ(chart.stdout_text, Banner() + "cdn_url: " + cdn_.Url("/files/chart.xlsx?sig=x") + "\nfile_path: " +
                                   out_.Join("42_chart.xlsx") + "\ncommon_resp.code: 0\ncommon_resp.msg: ok\n");
  EXPECT_EQ(platform::fs::ReadFile(out_.Join("42_chart.xlsx")).value_or(""), "chart bytes");
  // The body sent here shows time_zone 8.
  EXPECT_EQ(Posts("/dashboard/chart_data_cdn_url")[0].body, R"({"chart_id":42,"time_zone":8})");
  // The download host receives no Authorization header, so the bearer token goes only to the
  // platform.
  EXPECT_EQ(cdn_.request(0).Header("Authorization"), "");

  // The command name is spelled "tarck_scheme". Its URL ends in "/", and the test expects the
  // fixed name tracking_scheme_chart_data.dat.
  ProgramResult scheme = Run({"big_data", "tarck_scheme", "--output-dir", out_.path()});
  ASSERT_EQ(scheme.exit_code, 0) << scheme.stderr_text;
  EXPECT_EQ(platform::fs::ReadFile(out_.Join("tracking_scheme_chart_data.dat")).value_or(""), "scheme bytes");

  // Repeated --attribute_name flags are split on commas and merged, giving ["a","b","c"]. The
  // nested output folder is created on demand.
  ProgramResult dash = Run({"big_data", "dashboard_data", "--id", "9", "--attribute_name", "a,b", "--attribute_name",
                            "c", "--output-dir", out_.Join("new/dir")});
  ASSERT_EQ(dash.exit_code, 0) << dash.stderr_text;
  // Each item of the list is printed as a numbered block, followed by a blank line before the
  // response code.
  EXPECT_EQ(dash.stdout_text, Banner() +
                                  "[1]\nchart_id: 7\nchart_name: DAU\ncdn_url: " + cdn_.Url("/files/chart.xlsx") +
                                  "\nfile_path: " + out_.Join("new/dir/7_chart.xlsx") + "\n\ncommon_resp.code: 200\n");
  EXPECT_EQ(Posts("/dashboard/dashboard_data_cdn_url")[0].body,
            R"({"dashboard_id":9,"time_zone":8,"attribute_name_list":["a","b","c"]})");

  const size_t downloads = cdn_.request_count();
  // --cdn_only prints the link without a file_path line and makes no download, so the download
  // host's request count stays the same.
  ProgramResult cdn_only = Run({"big_data", "chart_data", "--id", "42", "--cdn_only"});
  EXPECT_EQ(cdn_only.stdout_text, Banner() + "cdn_url: " + cdn_.Url("/files/chart.xlsx?sig=x") +
                                      "\ncommon_resp.code: 0\ncommon_resp.msg: ok\n");
  EXPECT_EQ(cdn_.request_count(), downloads);
}

TEST_F(BigDataE2E, CustomSQLExportsCsvOrDownloadsTheLink) {
  // The rows have different keys, a number longer than a double holds exactly, a comma inside a
  // string, and a nested object.
  Answer("/analytics/custom_sql",
         R"({"columns":null,"items":[{"id":1234567890123456789,"n":1234567,"s":"a,b"},{"id":2,"x":{"k":[1.0]}}],)"
         R"("total":2,"common_resp":{"code":0},"biz_resp":{"code":20000}})");
  ProgramResult csv = Run({"big_data", "custom_sql", "--sql_content", "select *", "--output-dir", out_.path()});
  ASSERT_EQ(csv.exit_code, 0) << csv.stderr_text;
  const std::string file = out_.Join("custom_sql_20260624_153000.csv");
  // The CSV header is id,n,s,x: the keys in order of first appearance. Missing cells are empty,
  // "a,b" is quoted, and the nested object is written as JSON with its quotes doubled.
  EXPECT_EQ(platform::fs::ReadFile(file).value_or(""),
            "id,n,s,x\n1234567890123456789,1234567,\"a,b\",\n2,,,\"{\"\"k\"\":[1.0]}\"\n");
  // The printed answer has its keys sorted, with file_path added among them.
  EXPECT_EQ(csv.stdout_text,
            Banner() + R"({"biz_resp":{"code":20000},"columns":null,"common_resp":{"code":0},"file_path":")" + file +
                R"(","items":[{"id":1234567890123456789,"n":1234567,"s":"a,b"},{"id":2,"x":{"k":[1.0]}}],"total":2})"
                "\n");
  // With no --limit flag the request carries a limit of 2000 and use_engine 0.
  EXPECT_EQ(Posts("/analytics/custom_sql")[0].body, R"({"sql_content":"select *","limit":2000,"use_engine":0})");

  cdn_.Respond("GET", "/exports/result", FakeResponse::Text("exported"));
  // A top-level download_url makes the command download it instead of writing a CSV. For the URL
  // ending in "/exports/result" the test expects custom_sql_result.dat.
  Answer("/analytics/custom_sql", R"({"download_url":")" + cdn_.Url("/exports/result") + R"(","items":[[1]]})");
  ProgramResult linked = Run({"big_data", "custom_sql", "--sql_content", "q", "--output-dir", out_.path()});
  ASSERT_EQ(linked.exit_code, 0) << linked.stderr_text;
  EXPECT_EQ(platform::fs::ReadFile(out_.Join("custom_sql_result.dat")).value_or(""), "exported");
  EXPECT_EQ(linked.stdout_text, Banner() + R"({"download_url":")" + cdn_.Url("/exports/result") + R"(","file_path":")" +
                                    out_.Join("custom_sql_result.dat") +
                                    R"(","items":[[1]]})"
                                    "\n");
}

// What a person sees for a query without rows and for a query of an asset
// table whose first download link is dead: both succeed, the first without a
// file, the second with every row in the CSV and no download tried.
TEST_F(BigDataE2E, CustomSQLWithoutRowsOrWithLinkColumns) {
  Answer("/analytics/custom_sql", R"({"total":0,"items":[]})");
  ProgramResult empty =
      Run({"big_data", "custom_sql", "--sql_content", "select 1 where false", "--output-dir", out_.path()});
  EXPECT_EQ(empty.exit_code, 0) << empty.stderr_text;
  // Zero rows succeed with the answer's keys re-sorted, and no file is written.
  EXPECT_EQ(empty.stdout_text, Banner() + "{\"items\":[],\"total\":0}\n");
  EXPECT_EQ(platform::fs::EntryNames(out_.path()), std::vector<std::string>{});

  const std::string dead = cdn_.Url("/gone.zip");
  // The first link points at a path the download host has no answer for; the second is never
  // fetched.
  Answer("/analytics/custom_sql", R"({"columns":["name","download_url"],"items":[["a",")" + dead +
                                      R"("],["b","https://assets.example/b.zip"]]})");
  ProgramResult assets = Run({"big_data", "custom_sql", "--sql_content", "select name, download_url from assets",
                              "--output-dir", out_.path()});
  ASSERT_EQ(assets.exit_code, 0) << assets.stderr_text;
  const std::string csv = out_.Join("custom_sql_20260624_153000.csv");
  EXPECT_EQ(platform::fs::ReadFile(csv).value_or(""),
            "name,download_url\na," + dead + "\nb,https://assets.example/b.zip\n");
  EXPECT_EQ(nlohmann::json::parse(assets.stdout_text.substr(Banner().size()))["file_path"], csv);
  // A download_url column holds row data, so the rows go to the CSV and no download is tried.
  EXPECT_EQ(cdn_.request_count(), 0u);
}

// The CSV of an answer full of cells that a decoding reader would change
// (-0, 1e400, 30-digit integers, quotes, commas, line breaks, nested values)
// is compared cell by cell with a reference reader: Python's json and csv
// modules with every number kept as its literal text. The same check runs on
// 60 MB answers in the whole-command benchmark.
TEST_F(BigDataE2E, CustomSQLCsvMatchesAReferenceReader) {
  const std::string source = __FILE__;
  // The reference script's path is found by cutting this source file's path at "/orvel-cli/".
  const std::string script =
      source.substr(0, source.rfind("/orvel-cli/")) + "/bench/custom_sql_export/whole_command.py";
  // The script checks the test build's CSV against its own reading and prints "CSV exact" when
  // every cell matches.
  ProgramResult check = RunProgram("/usr/bin/python3", {script, "--check", BuiltProgram("orvel-cli-e2e")});
  EXPECT_EQ(check.exit_code, 0) << check.stdout_text << check.stderr_text;
  EXPECT_EQ(check.stdout_text, "CSV exact\n");
}

// DEL, a C1 control and a right-to-left override in the platform's text: the
// answers orvel-cli writes again escape them as JSON escapes control
// characters; user_prop_list passes its answer on as the platform wrote it.
TEST_F(BigDataE2E, ReEncodedAnswersEscapeWhatATerminalObeysRawAnswersStayRaw) {
  const std::string hostile = "a\x7f\xc2\x9b\xe2\x80\xae\xe2\x81\xa6";
  const std::string escaped = R"(a\u007f\u009b\u202e\u2066)";
  Answer("/analytics/custom_sql", R"({"items":[{"s":")" + hostile + R"("}]})");
  Answer("/user_insight/user/list", R"([{"name":")" + hostile + R"("}])");
  Answer("/user_insight/user_prop/list", R"({"name":")" + hostile + R"("})");
  // A cached dashboard name with the same characters, so info shows escaping from the cache path
  // as well.
  home_.WriteFile(".orvel-cli/big_data.json", R"({"envs":{"e2e":{"clouds":{"aws":{"merchants":{"4":{"projects":{"34":{)"
                                              R"("updated_at":"x","dashboards":[{"name":")" +
                                                  hostile + R"("}],"charts":[]}}}}}}}}})");
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"big_data", "custom_sql", "--sql_content", "q", "--output-dir", out_.path()}, R"("s":")" + escaped + "\""},
      {{"big_data", "user_list", "--field_name", "st_user_id", "v"}, R"("name":")" + escaped + "\""},
      {{"big_data", "info"}, R"("name":")" + escaped + "\""},
      {{"big_data", "user_prop_list", "--st_user_id", "u"}, R"({"name":")" + hostile + "\"}\n"},
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << c.args[1] << ": " << r.stderr_text;
    EXPECT_NE(r.stdout_text.find(c.shown), std::string::npos) << c.args[1] << ": " << r.stdout_text;
  }
}

TEST_F(BigDataE2E, ReportQueriesSendTheirTimeWindow) {
  cdn_.Respond("GET", "/r/stat.xlsx", FakeResponse::Text("stat"));
  Answer("/data_trace/search_report_data_stat", R"({"cdn_url":")" + cdn_.Url("/r/stat.xlsx") + R"("})");
  // --from and --to use two different date spellings, and --report_status "1,2" becomes [1,2].
  ProgramResult stat = Run({"big_data", "report_stat", "--from", "2026年6月1日", "--to", "2026/6/15", "--report_status",
                            "1,2", "--time_zone", "0", "--output-dir", out_.path()});
  ASSERT_EQ(stat.exit_code, 0) << stat.stderr_text;
  EXPECT_EQ(
      Posts("/data_trace/search_report_data_stat")[0].body,
      R"({"report_status_range":[1,2],"time_range":{"from_time":1780272000,"time_zone":0,"to_time":1781567999}})");
  // The saved name is the command name followed by the URL's last segment.
  EXPECT_EQ(stat.stdout_text, Banner() + "cdn_url: " + cdn_.Url("/r/stat.xlsx") +
                                  "\nfile_path: " + out_.Join("report_stat_stat.xlsx") + "\n");

  Answer("/data_trace/search_storage_result_detail", R"({"common_resp":{"code":0}})");
  // --from is given in milliseconds and --to with a +08:00 offset. The expected body shows both as
  // the same second, so from_time equals to_time.
  ProgramResult detail = Run({"big_data", "report_storage_issue_detail", "--storage_type", "2", "--failed_type", "1",
                              "--event_name", "login", "--report_date", "2026-06-24", "--report_time_period",
                              "00:00-23:00", "--from", "1782259200000", "--to", "2026-06-24T08:00:00+08:00"});
  ASSERT_EQ(detail.exit_code, 0) << detail.stderr_text;
  EXPECT_EQ(Posts("/data_trace/search_storage_result_detail")[0].body,
            R"({"event_name":"login","failed_type":1,"report_date":"2026-06-24","report_time_period":"00:00-23:00",)"
            R"("storage_type":2,"time_range":{"from_time":1782259200,"time_zone":8,"to_time":1782259200}})");
  EXPECT_EQ(detail.stdout_text, Banner() + "common_resp.code: 0\n");
}

TEST_F(BigDataE2E, FailuresPrintTheirErrorAndExitOne) {
  // Each failure mode is wired to one command: a business error inside a success envelope, a
  // non-zero envelope, a 401 with an empty body, a 403 download with a large body, and a failed
  // user lookup.
  Answer("/analytics/custom_sql", R"({"biz_resp":{"code":500,"msg":"timeout"}})");
  platform_.Respond("POST", "/api/orvel_cli/metadata/schema",
                    FakeResponse::Json(R"({"code":500,"msg":"boom","data":null})"));
  platform_.Respond("POST", "/api/orvel_cli/data_trace/list_dev_plan_events", FakeResponse::Text("", 401));
  platform_.Respond("POST", "/api/orvel_cli/dashboard/chart_data_cdn_url",
                    FakeResponse::Json(Envelope(R"({"cdn_url":")" + cdn_.Url("/gone") + R"("})")));
  // The error quotes only the start of the body: "<html>" plus 4090 x's is 4096 bytes, and the
  // expected line ends right there.
  cdn_.Respond("GET", "/gone", FakeResponse::Text("<html>" + std::string(5000, 'x'), 403));
  platform_.Respond("POST", "/api/orvel_cli/user_insight/user/list",
                    FakeResponse::Json(R"({"code":500,"msg":"busy"})"));
  const struct {
    std::vector<std::string> args;
    std::string error;
    bool banner_only;  // false: the flags were refused before the banner's config mattered
  } cases[] = {
      {{"big_data", "custom_sql", "--sql_content", "q"}, "[NET_API_ERROR] 查询错误 code=500 msg=timeout", true},
      {{"big_data", "metadata"}, "[NET_API_ERROR] api error code=500 msg=boom data=null", true},
      // The code first, then the field that failed.
      {{"big_data", "user_list", "42"}, "[NET_API_ERROR] st_role_id: api error code=500 msg=busy", true},
      {{"big_data", "dev_plan_event"}, "[AUTH_TOKEN_EXPIRED] token 已过期，请执行 auth login 重新登录", true},
      {{"big_data", "chart_data", "--id", "1"}, "[NET_API_ERROR] CDN HTTP 403: <html>" + std::string(4090, 'x'), true},
      {{"big_data", "custom_sql", "--sql_content", "q", "--limit", "0"}, "--limit 必须在 1 到 100000 之间", true},
      {{"big_data", "report_storage_issue", "--storage_type", "3"},
       "--storage_type 只支持 1 错误入库 或 2 入库失败",
       true},
      {{"big_data", "report_stat", "--from", "later"}, "解析 --from 失败: 不支持的时间格式 \"later\"", true},
      {{"big_data", "report_stat", "--from", "2026-06-01", "--to", "2026-06-16"},
       "--from/--to 最大查询窗口为 15 天",
       true},
      {{"big_data", "user_list", "a", "b"}, "accepts at most 1 arg(s), received 2", false},
      {{"big_data", "custom_sql", "x", "--sql_content", "q"},
       "unknown command \"x\" for \"orvel-cli big_data custom_sql\"",
       false},
  };
  // Every failure exits 1, and stderr starts with "Error: " followed by the expected text.
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_EQ(r.stderr_text.rfind("Error: " + c.error + "\n", 0), 0u) << c.args[1] << ": " << r.stderr_text;
    // Failures after context loading still print the banner and nothing more on stdout;
    // argument-parsing failures are not checked there.
    if (c.banner_only) {
      EXPECT_EQ(r.stdout_text, Banner()) << c.args[1];
    }
  }
  EXPECT_EQ(Posts("/data_trace/list_dev_plan_events").size(), 1u);  // no token to renew: refused once
  // The over-long window was refused before any request was sent.
  EXPECT_TRUE(Posts("/data_trace/search_report_data_stat").empty());
}

// With project 34 current, a command run for project 35 (by id or by name)
// names project 35 above its output and asks the platform for project 35's
// data; a --project that names no cached project names none and sends
// nothing.
TEST_F(BigDataE2E, TheBannerNamesTheProjectWhoseDataFollows) {
  // The two projects are named "Game 34" and "Game 35", so they can be chosen by name, and "game"
  // matches both.
  home_.WriteFile(".orvel-cli/config.json",
                  R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},"clouds":{"aws":{"envs":{)"
                  R"("e2e":{"url":")" +
                      platform_.base_url() +
                      R"(","current_merchant":"4","merchants":{"4":{"id":"4","name":"Shop","current_project":"34",)"
                      R"("projects":{"34":{"id":"34","name":"Game 34"},"35":{"id":"35","name":"Game 35"}}}}}}}}})");
  Answer("/user_insight/user/list", "[]");
  Answer("/analytics/custom_sql", R"({"items":[]})");
  Answer("/dashboard/list", "[]");
  Answer("/dashboard/chart/list", "[]");
  ProgramOptions opts;
  opts.home = home_.path();
  opts.cwd = out_.path();
  opts.env["ORVEL_CLI_TEST_NOW"] = kTestNow;
  // Installs the skill under out_, the working directory of these runs, so update_skill finds it
  // locally.
  ASSERT_EQ(RunProgram(BuiltProgram("orvel-cli-e2e"), {"skill", "install", "--ai", "claude"}, opts).exit_code, 0);
  const std::string head =
      "Cloud:    aws\nEnv:      e2e (127.0.0.1:" + std::to_string(platform_.port()) + ")\nMerchant: Shop (4)\n";

  const struct {
    std::vector<std::string> args;
    std::string path;     // the request that fetches the data
    std::string project;  // as the banner names it
  } cases[] = {
      {{"big_data", "user_list", "--project", "35", "--field_name", "st_user_id", "u1"},
       "/user_insight/user/list",
       "Game 35 (35)"},
      {{"big_data", "custom_sql", "--project", "Game 35", "--sql_content", "q", "--no_download"},
       "/analytics/custom_sql",
       "Game 35 (35)"},
      {{"big_data", "update_skill", "--project", "35", "--ai", "claude"}, "/dashboard/list", "Game 35 (35)"},
      {{"big_data", "user_list", "--field_name", "st_user_id", "u1"}, "/user_insight/user/list", "Game 34 (34)"},
  };
  for (const auto& c : cases) {
    // Counting first lets each case check for exactly one new request to its path.
    const size_t before = Posts(c.path).size();
    ProgramResult r = RunProgram(BuiltProgram("orvel-cli-e2e"), c.args, opts);
    ASSERT_EQ(r.exit_code, 0) << c.args[1] << ": " << r.stderr_text;
    // A run for project 35 prints that project in the banner even though 34 stays current in the
    // config.
    EXPECT_EQ(r.stdout_text.rfind(head + "Project:  " + c.project + "\n\n", 0), 0u) << r.stdout_text;
    const auto posts = Posts(c.path);
    ASSERT_EQ(posts.size(), before + 1) << c.args[1];
    // The id the banner shows is the one the platform was asked about.
    EXPECT_EQ(orvel::testing::BannerProjectID(r.stdout_text), posts.back().Header("Game-Id")) << c.args[1];
    EXPECT_EQ(posts.back().Header("Merchant-Id"), "4") << c.args[1];
  }
  // update_skill's own section names the same project.
  const std::string skill =
      platform::fs::ReadFile(out_.Join(".claude/skills/orvel-cli/chart-data/SKILL.md")).value_or("");
  EXPECT_NE(skill.find("\n> Merchant: Shop (4)\n> Project: Game 35 (35)\n"), std::string::npos) << skill;

  const struct {
    std::vector<std::string> args;
    std::string error;
  } unresolved[] = {
      {{"big_data", "info", "--project", "9"}, "[CFG_PROJECT_NOT_FOUND] project 不存在: 9"},
      {{"big_data", "user_list", "--project", "Game 99", "u1"},
       "project \"Game 99\" 不存在于当前 merchant 缓存中，请先执行 auth list_project 确认 project id；建议优先传 "
       "project id"},
      {{"big_data", "custom_sql", "--project", "game", "--sql_content", "q"},
       "project \"game\" 模糊匹配到多个项目，请改用精确 project id"},
  };
  // A project that cannot be resolved must stop the run before any request is sent.
  const size_t sent = platform_.request_count();
  for (const auto& c : unresolved) {
    ProgramResult r = RunProgram(BuiltProgram("orvel-cli-e2e"), c.args, opts);
    EXPECT_EQ(r.exit_code, 1) << c.args[3];
    // The banner names no project, so BannerProjectID returns an empty string for this output.
    EXPECT_EQ(r.stdout_text, head + "Project:  (未选择)\n\n") << c.args[3];
    EXPECT_EQ(r.stderr_text.rfind("Error: " + c.error + "\n", 0), 0u) << r.stderr_text;
  }
  EXPECT_EQ(platform_.request_count(), sent);
}

TEST_F(BigDataE2E, ContextErrorsComeFromTheLoader) {
  const struct {
    std::string current;
    std::string current_merchant;
    bool merchants;
    bool signed_in;
    std::string error;
  } cases[] = {
      {R"("current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"})", "4", true, false,
       "[AUTH_LOGIN_REQUIRED] 未登录或凭证无效，请先执行 auth login: credentials not found"},
      {R"("current":{"cloud":"aws","env":"e2e"})", "", false, true,
       "[CFG_MERCHANT_NOT_SELECTED] 当前 env 尚未选择 merchant，请执行 auth switch --merchant 选择 merchant"},
      {R"("current":{"cloud":"aws","env":"e2e","merchant":"9"})", "9", false, true,
       "[CFG_MERCHANT_NOT_FOUND] merchant 不存在: 9"},
  };
  // Each case rewrites the config; the first also removes auth.json to test a signed-out run.
  for (const auto& c : cases) {
    WriteConfig(c.current, c.current_merchant, c.merchants);
    if (!c.signed_in) ::unlink(home_.Join(".orvel-cli/auth.json").c_str());
    ProgramResult r = Run({"big_data", "metadata"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text.rfind("Error: " + c.error + "\n", 0), 0u) << r.stderr_text;
    // Restored after each case so the next case fails only on its own config.
    home_.WriteFile(".orvel-cli/auth.json",
                    R"({"aws:e2e":{"access_token":"A0","access_token_expiry":"2099-01-01T00:00:00Z"}})");
  }
  // A merchant without projects: the hint names the way out.
  home_.WriteFile(".orvel-cli/config.json",
                  R"({"current":{"cloud":"aws","env":"e2e","merchant":"4"},"clouds":{"aws":{"envs":{"e2e":{"url":")" +
                      platform_.base_url() + R"(","current_merchant":"4","merchants":{"4":{"id":"4"}}}}}}})");
  // The merchant exists but lists no projects and has no current project.
  ProgramResult r = Run({"big_data", "metadata"});
  EXPECT_EQ(r.stderr_text.rfind(
                "Error: [CFG_PROJECT_NOT_SELECTED] 当前 merchant 尚未选择 project，请执行 auth switch "
                "--project 选择 project；可执行 auth list_project 查看项目，或用 --project <id|名称> 临时指定\n",
                0),
            0u)
      << r.stderr_text;
  // None of the context errors reached the platform.
  EXPECT_EQ(platform_.request_count(), 0u);

  // A token about to expire whose renewal is refused, and a platform that
  // cannot be reached.
  WriteConfig(R"("current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"})", "4", true);
  // An expired token with a refresh token makes the run try a renewal first.
  home_.WriteFile(
      ".orvel-cli/auth.json",
      R"({"aws:e2e":{"access_token":"A0","refresh_token":"R0","access_token_expiry":"2020-01-01T00:00:00Z"}})");
  // The refusal is a 500 answer, and the error reports the failed renewal, not the data call.
  platform_.Respond("POST", "/api/orvel_cli/auth/refresh", FakeResponse::Json(R"({"code":1,"msg":"no"})", 500));
  ProgramResult refresh = Run({"big_data", "metadata"});
  EXPECT_EQ(refresh.exit_code, 1);
  EXPECT_EQ(refresh.stderr_text.rfind("Error: [AUTH_REFRESH_FAILED] token 续期失败: ", 0), 0u) << refresh.stderr_text;
  // The env URL points at port 1 on the loopback host, where the test expects nothing to answer.
  home_.WriteFile(
      ".orvel-cli/config.json",
      R"({"current":{"cloud":"aws","env":"e2e","merchant":"4","project":"34"},"clouds":{"aws":{"envs":{"e2e":{)"
      R"("url":"http://127.0.0.1:1","current_merchant":"4","merchants":{"4":{"id":"4","current_project":"34"}}}}}}})");
  home_.WriteFile(".orvel-cli/auth.json",
                  R"({"aws:e2e":{"access_token":"A0","access_token_expiry":"2099-01-01T00:00:00Z"}})");
  ProgramResult unreachable = Run({"big_data", "metadata"});
  EXPECT_EQ(unreachable.exit_code, 1);
  // A transport failure gets the NET_TIMEOUT code, and its text starts with "request failed".
  EXPECT_EQ(unreachable.stderr_text.rfind("Error: [NET_TIMEOUT] request failed: ", 0), 0u) << unreachable.stderr_text;
}

}  // namespace
