// -----------------------------------------------------------------------------
// File: custom_sql.h
// -----------------------------------------------------------------------------
//
// Custom SQL on the platform's analytics store: the query call, the checks of
// its answer, the search for a download link in it, and the export of its
// rows to a local CSV file.
//
// The answer (up to 64 MiB) is indexed once (platform::json::RawIndex) and every later step
// reads that index: nothing is decoded into doubles, so numbers reach the CSV
// and the printed JSON with the digits the server sent.
//
// Example:
//
//   auto answer = SearchCustomSQL(client, ctx, "select 1", 2000, 0);
//   if (!answer.ok()) return answer.error();
//   std::string url = FindCustomSQLDownloadURL(*answer);
//   auto csv = SaveCustomSQLItemsToDir(*answer, "/tmp", "custom_sql", local_now);
//   WriteCustomSQLOutput(std::cout, *answer, url, *csv);
//
// Errors: the poster's; "解析 analytics/custom_sql 响应失败: <cause>";
// [NET_API_ERROR] "业务错误 code=N msg=M" (common_resp) and "查询错误 code=N
// msg=M" (biz_resp); the CSV errors listed at SaveCustomSQLItemsToDir.

#ifndef ORVEL_CLI_BIG_DATA_CUSTOM_SQL_H_
#define ORVEL_CLI_BIG_DATA_CUSTOM_SQL_H_

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel-cli/big_data/client.h"
#include "orvel-cli/big_data/records.h"
#include "platform/cancel/context.h"
#include "platform/json/raw_index.h"
#include "platform/result.h"

namespace orvel::big_data {

inline constexpr int32_t kCustomSQLMaxLimit = 100000;

// The decoded answer. It owns the raw text its index points into, so it can
// be moved freely.
struct CustomSQLAnswer {
  std::unique_ptr<const std::string> raw{};
  platform::json::RawIndex tree{};
  std::optional<CommonResp> common_resp{};
  std::optional<CommonResp> biz_resp{};
  std::optional<uint32_t> items{};  // absent when missing or JSON null
  std::vector<std::string> columns{};

  std::string_view data() const { return *raw; }
};

// Decodes `raw` (the envelope's `data`; "null" gives an empty answer). The
// error is the decoder's, for the caller to wrap.
platform::Result<CustomSQLAnswer> ParseSearchCustomSQLResponse(std::string raw);

// Passes when absent or 0, 200, 20000; else [NET_API_ERROR] "查询错误 code=N msg=M".
platform::Status CheckBizResp(const std::optional<CommonResp>& resp);

// POSTs {"sql_content","limit","use_engine"} to "/orvel_cli/analytics/custom_sql"
// (answer capped at 64 MiB), decodes it and checks common_resp, then biz_resp.
platform::Result<CustomSQLAnswer> SearchCustomSQL(Client& client, const platform::cancel::Context& ctx,
                                                  std::string_view sql, int32_t limit, int32_t engine);

// True for a text that, trimmed, parses as an http or https URL with a host.
bool LooksLikeDownloadURL(std::string_view text);

// The first download link in the answer, depth first: in an object the keys
// cdn_url, download_url, file_url, down_url, export_url and download_link
// first (in that order), then every member; in an array the elements in
// order. The rows (`items`, in any letter case) are data and are not
// searched: a column of URLs is exported with the rest. Returned trimmed;
// "" when there is none.
std::string FindCustomSQLDownloadURL(const CustomSQLAnswer& answer);

// "custom_sql" style names: trimmed; "/", "\", blank, ":", ";", CR, LF and tab
// become "_"; leading and trailing "." and "_" removed.
std::string SanitizeCustomSQLFilename(std::string_view name);
// <sanitised name or "custom_sql">_<YYYYMMDD>_<HHMMSS> in local time: the
// result file's name before ".csv".
std::string BuildCustomSQLFileStem(std::string_view name, std::chrono::system_clock::time_point now);

// A cell's text: "" for null, the text of a string, true/false, a number's
// literal as sent, the sorted compact JSON of an array or object.
std::string CustomSQLCellText(const platform::json::RawIndex& tree, uint32_t node);

// True when the answer has rows to export: `items` is present and is not an
// empty array. An answer without rows gets no file (whatever `columns`
// says); an `items` of another kind counts, so that SaveCustomSQLItemsToDir
// reports it.
bool HasCustomSQLRows(const CustomSQLAnswer& answer);

// Writes the rows as CSV into `dir` ("/tmp" when blank; made with mode 0755)
// and returns the file's absolute path. The file is new: named
// BuildCustomSQLFileStem + ".csv", or with "_2", "_3", ... before ".csv" when
// that name is taken (by a run in the same second, say); an existing file
// is never replaced (see OutputFile). Header: `columns`, else the sorted
// union of the row objects' keys, else col_1..col_n for array rows, else
// "value". Errors, all before the disk is touched unless said otherwise:
// "没有可导出的结果集", "解析结果集失败: <cause>", "结果集行结构不一致",
// "没有可导出的表头"; then, coded [IO_WRITE_FAILED]: "创建目录失败: <cause>",
// "创建结果文件失败: <cause>", "写入表头失败: <cause>" and "写入结果失败:
// <cause>" (while writing).
platform::Result<std::string> SaveCustomSQLItemsToDir(const CustomSQLAnswer& answer, std::string_view dir,
                                                      std::string_view name, std::chrono::system_clock::time_point now);

// Prints the answer object with its members sorted, plus `download_url` and
// `file_path` when not empty, compact, and a newline; an answer that is not an
// object prints as {} (JSON null as "null" and "数据为空").
platform::Status WriteCustomSQLOutput(std::ostream& out, const CustomSQLAnswer& answer, std::string_view download_url,
                                      std::string_view file_path);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CUSTOM_SQL_H_
