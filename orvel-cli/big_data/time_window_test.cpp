/*
 * Table-driven tests of the time parser and of the window builder: each case gives one bound or a
 * pair of bounds and checks the Unix seconds, the "time_range" object dumped as JSON, or the exact
 * error text. The cases pin seconds against milliseconds, RFC 3339 offsets and fractions, wall
 * time without an offset read as UTC, Chinese date words, the end-of-day rule and the window
 * limits.
 */
#include "orvel-cli/big_data/time_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel::big_data {
namespace {

// Most expected values below are this plus an offset in seconds, e.g. 8 * 3600 + 300 for 08:05.
constexpr int64_t kJune24 = 1782259200;  // 2026-06-24T00:00:00Z

// The cases show that 1000000000000 stays as seconds while 1000000000001 is read as milliseconds
// and divided by 1000. They also show that `end` only widens a date alone: "2026-06-24 10:00" with
// end set stays at 10:00.
TEST(ParseMcpTimeTest, Forms) {
  const struct {
    const char* text;
    bool end;
    int64_t want;
  } cases[] = {
      {"1782259200", false, kJune24},
      {"1782259200123", false, kJune24},
      {"1000000000000", false, 1000000000000},
      {"1000000000001", false, 1000000000},
      {"-5", false, -5},
      {"2026-06-24T08:00:00+08:00", false, kJune24},
      {"2026-06-24T00:00:00.987Z", false, kJune24},
      {"2026-06-24T08:00:00", false, kJune24 + 8 * 3600},
      {"2026-06-24 00:00:00", false, kJune24},
      {"2026年6月24日0时0分0秒", false, kJune24},
      {"2026年6月24日8点5分", false, kJune24 + 8 * 3600 + 300},
      {"2026-06-24", false, kJune24},
      {"2026-06-24", true, kJune24 + 86399},
      {"2026/6/24", true, kJune24 + 86399},
      {"2026年6月24日", true, kJune24 + 86399},
      {"2026年6月24号 ", true, kJune24 + 86399},
      {" 2026-6-24   9:5:7 ", false, kJune24 + 9 * 3600 + 5 * 60 + 7},
      {"2026-06-24 10:00", true, kJune24 + 36000},
  };
  for (const auto& c : cases) {
    auto t = ParseMcpTime(c.text, c.end);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().text();
    EXPECT_EQ(*t, c.want) << c.text;
  }
}

// The error quotes the trimmed text, so "tomorrow\n" appears without its newline. Impossible
// calendar dates, hour 24 and two-digit years fail as format errors, and so does a number too
// large for int64.
TEST(ParseMcpTimeTest, Refusals) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"  ", "时间为空"},
      {"2026-02-30", "不支持的时间格式 \"2026-02-30\""},
      {"2026-06-24 24:00:00", "不支持的时间格式 \"2026-06-24 24:00:00\""},
      {"26-06-24", "不支持的时间格式 \"26-06-24\""},
      {"tomorrow\n", "不支持的时间格式 \"tomorrow\""},
      {"99999999999999999999", "不支持的时间格式 \"99999999999999999999\""},
  };
  for (const auto& c : cases) {
    auto t = ParseMcpTime(c.text, false);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().text(), c.error) << c.text;
  }
}

// The limit is inclusive: 1781568000 - 1780272000 = 1296000 = kMaxWindowSeconds is accepted, while
// a date end of 2026-06-16 reaches 23:59:59 of that day and goes one day past it.
TEST(AddTimeRangeTest, Windows) {
  const struct {
    const char* from;
    const char* to;
    const char* want;  // the time_range, or the error text
  } cases[] = {
      {"", " ", ""},
      {"2026-06-01", "2026-06-15", R"({"from_time":1780272000,"time_zone":8,"to_time":1781567999})"},
      {"2026-06-01", "2026-06-16", "--from/--to 最大查询窗口为 15 天"},
      {"1780272000", "1781568000", R"({"from_time":1780272000,"time_zone":8,"to_time":1781568000})"},
      {"2026-06-02", "2026-06-01 00:00:00", "--to 必须大于等于 --from"},
      // Bounds whose signed difference overflows are still far apart.
      {"-9223372036854775808", "9223372036854775807", "--from/--to 最大查询窗口为 15 天"},
      {"-9223372036854775808", "1", "--from/--to 最大查询窗口为 15 天"},
      {"2026-06-01", "", R"({"from_time":1780272000,"time_zone":8})"},
      {"", "1780272000", R"({"time_zone":8,"to_time":1780272000})"},
      {"x", "", "解析 --from 失败: 不支持的时间格式 \"x\""},
      {"2026-06-01", "y", "解析 --to 失败: 不支持的时间格式 \"y\""},
  };
  for (const auto& c : cases) {
    nlohmann::json request = nlohmann::json::object();
    platform::Status st = AddTimeRange(request, c.from, c.to, 8);
    if (!st.ok()) {
      EXPECT_EQ(st.error().text(), c.want) << c.from << " / " << c.to;
    } else if (std::string(c.want).empty()) {
      EXPECT_FALSE(request.contains("time_range"));
    } else {
      EXPECT_EQ(request["time_range"].dump(), c.want) << c.from << " / " << c.to;
    }
  }
}

}  // namespace
}  // namespace orvel::big_data
