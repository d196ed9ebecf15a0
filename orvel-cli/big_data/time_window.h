// -----------------------------------------------------------------------------
// File: time_window.h
// -----------------------------------------------------------------------------
//
// The time window of the report queries: bounds given as Unix seconds or
// milliseconds, RFC 3339, or date text as people type it ("2026-06-24
// 00:00:00", "2026/6/24", "2026年6月24日0时0分0秒"), read as UTC wall time. A
// date alone as the end of a window means the end of that day. A window may
// span at most 15 days.
//
// Example:
//
//   nlohmann::json request = nlohmann::json::object();
//   auto st = AddTimeRange(request, "2026-06-01", "2026-06-15", 8);
//   // request["time_range"] == {"from_time":1780272000,"time_zone":8,"to_time":1781567999}
//
// Errors: "时间为空", "不支持的时间格式 \"<text>\"", "解析 --from 失败: <cause>",
// "解析 --to 失败: <cause>", "--to 必须大于等于 --from",
// "--from/--to 最大查询窗口为 15 天".

#ifndef ORVEL_CLI_BIG_DATA_TIME_WINDOW_H_
#define ORVEL_CLI_BIG_DATA_TIME_WINDOW_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace orvel::big_data {

inline constexpr int64_t kMaxWindowSeconds = 15 * 24 * 3600;

// Unix seconds of one bound; `end_of_range` turns a date alone into its
// 23:59:59.
platform::Result<int64_t> ParseMcpTime(std::string_view text, bool end_of_range);

// 年 and 月 -> "-", 日 and 号 -> " ", 时, 点 and 分 -> ":", 秒 dropped, "/" -> "-",
// "T" -> " "; trimmed, white-space runs as one blank, trailing ":" removed.
std::string NormalizeChineseTime(std::string_view text);

// Adds "time_range" {from_time, time_zone, to_time} to `request` unless both
// bounds are blank.
platform::Status AddTimeRange(nlohmann::json& request, std::string_view from, std::string_view to, int time_zone);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_TIME_WINDOW_H_
