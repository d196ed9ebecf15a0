/*
 * Runs a custom SQL query and serves every later step from one index of its answer.
 * SearchCustomSQL posts the query and ParseSearchCustomSQLResponse indexes the raw text once,
 * type-checks the declared members and pulls out the result codes, the `items` node and `columns`;
 * the codes are then checked in the order common_resp, biz_resp. FindCustomSQLDownloadURL,
 * SaveCustomSQLItemsToDir and WriteCustomSQLOutput all read that same RawIndex, so the answer must
 * outlive their calls. For export, NormalizeTable fixes the header and row shape, then AppendRow
 * turns each row into cells for one CSV record, and the file is committed only after the last row
 * is written.
 */
#include "orvel-cli/big_data/custom_sql.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "orvel-cli/big_data/cdn_download.h"
#include "orvel-cli/big_data/csv_writer.h"
#include "orvel-cli/big_data/json_text.h"
#include "orvel-cli/big_data/output_file.h"
#include "orvel-cli/errcode/errcode.h"
#include "platform/fs/files.h"
#include "platform/fs/path.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::big_data {

using platform::json::RawIndex;
using platform::json::RawKind;
namespace {

using platform::json::KindName;

// Builds the decoder's "cannot unmarshal" error, naming the member's actual JSON kind, the field
// and the expected type.
platform::Error FieldTypeError(const RawIndex& tree, uint32_t node, std::string_view field, std::string_view type) {
  return platform::json::CannotUnmarshalField(KindName(tree.Kind(node)), std::string(field), std::string(type));
}

// The text is copied because strtoll needs a NUL-terminated string; errno is cleared first so that
// an earlier ERANGE cannot fail this check. Example: "2147483648" passes the int64 range but fails
// the int32 one.
bool IsIntegerLiteral(std::string_view raw, int64_t lo, int64_t hi) {
  if (!platform::json::IsIntegerAsWritten(raw)) return false;
  errno = 0;
  const std::string text(raw);
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && v >= lo && v <= hi;
}

// The member `name` of the answer record, found as the envelope around it
// is: the exact name wins, else the case-insensitive match (platform/json
// Match::kRecord).
std::optional<uint32_t> AnswerMember(const RawIndex& tree, std::string_view name) {
  return tree.Member(RawIndex::kRoot, name, platform::json::Match::kRecord);
}

// Checks that member `name`, when present and not null, has the JSON type
// the answer record declares for it.
platform::Status CheckMember(const RawIndex& tree, std::string_view name, std::string_view type) {
  auto member = AnswerMember(tree, name);
  // Absent and null both pass, as the decoder would leave the field at its default.
  if (!member.has_value() || tree.Kind(*member) == RawKind::kNull) return platform::OkStatus();
  const RawKind kind = tree.Kind(*member);
  bool ok = false;
  if (type == "string") {
    ok = kind == RawKind::kString;
  } else if (type == "int64") {
    ok = kind == RawKind::kNumber && IsIntegerLiteral(tree.Raw(*member), INT64_MIN, INT64_MAX);
  } else if (type == "int32") {
    ok = kind == RawKind::kNumber && IsIntegerLiteral(tree.Raw(*member), INT32_MIN, INT32_MAX);
  } else if (type == "[]string") {
    // An empty array passes because the loop does not run; the `ok &&` condition stops at the
    // first element that is neither string nor null.
    ok = kind == RawKind::kArray;
    uint32_t child = tree.FirstChild(*member);
    for (uint32_t k = 0; ok && k < tree.Count(*member); ++k, child = tree.Next(child)) {
      ok = tree.Kind(child) == RawKind::kString || tree.Kind(child) == RawKind::kNull;
    }
  }
  return ok ? platform::OkStatus() : FieldTypeError(tree, *member, name, type);
}

// Absent or null yields an empty optional, which CheckCommonResp and CheckBizResp both let pass;
// otherwise the member's raw text is parsed and decoded as a CommonResp, and either failure is
// returned as is.
platform::Result<std::optional<CommonResp>> ResultCode(const RawIndex& tree, std::string_view name) {
  auto member = AnswerMember(tree, name);
  if (!member.has_value() || tree.Kind(*member) == RawKind::kNull) return std::optional<CommonResp>();
  auto value = platform::json::Parse(tree.Raw(*member));
  if (!value.ok()) return value.error();
  auto resp = DecodeCommonResp(*value);
  if (!resp.ok()) return resp.error();
  return std::optional<CommonResp>(*resp);
}

constexpr std::string_view kCsvExt = ".csv";

// ---- download link ----

constexpr std::string_view kLinkKeys[] = {"cdn_url",  "download_url", "file_url",
                                          "down_url", "export_url",   "download_link"};

// The text as a quoted, escaped JSON string literal, used as the raw value of the members
// WriteCustomSQLOutput adds.
std::string Quoted(std::string_view text) {
  std::string out;
  AppendJSONString(&out, text);
  return out;
}

// The rows of the answer, under any name the record decoder takes for
// `items`: the results of the query, never the export link.
bool IsRowsMember(const RawIndex& tree, uint32_t parent, uint32_t member) {
  // Only the root's member is skipped, compared ASCII case-insensitively, so "Items" is skipped
  // too while an `items` nested deeper is still searched.
  return parent == RawIndex::kRoot && platform::text::EqualFoldAscii(tree.Key(member), "items");
}

std::string FindURL(const RawIndex& tree, uint32_t node) {
  if (tree.Kind(node) == RawKind::kArray) {
    uint32_t child = tree.FirstChild(node);
    for (uint32_t k = 0; k < tree.Count(node); ++k, child = tree.Next(child)) {
      std::string found = FindURL(tree, child);
      if (!found.empty()) return found;
    }
    return "";
  }
  // Strings, numbers, booleans and null hold no link.
  if (tree.Kind(node) != RawKind::kObject) return "";
  // One pass over the members finds the last of each link key; most
  // objects (every row of a large answer) hold none.
  std::optional<uint32_t> links[std::size(kLinkKeys)];
  uint32_t member = tree.FirstChild(node);
  for (uint32_t k = 0; k < tree.Count(node); ++k, member = tree.Next(member)) {
    const std::string key = tree.Key(member);
    for (size_t i = 0; i < std::size(kLinkKeys); ++i) {
      // No break: later members with the same key overwrite earlier ones, so the last duplicate is
      // the one tried.
      if (key == kLinkKeys[i]) links[i] = member;
    }
  }
  for (const std::optional<uint32_t>& link : links) {
    if (!link.has_value() || tree.Kind(*link) != RawKind::kString) continue;
    const std::string text = tree.String(*link);
    if (LooksLikeDownloadURL(text)) return std::string(platform::text::TrimSpace(text));
  }
  uint32_t child = tree.FirstChild(node);
  for (uint32_t k = 0; k < tree.Count(node); ++k, child = tree.Next(child)) {
    if (IsRowsMember(tree, node, child)) continue;
    std::string found = FindURL(tree, child);
    if (!found.empty()) return found;
  }
  return "";
}

// ---- rows ----

enum class RowShape { kArrays, kObjects, kScalars };

// `shape` is taken from the first row; `items` is the node index of the rows array in the answer's
// tree.
struct Table {
  std::vector<std::string> header;
  RowShape shape = RowShape::kScalars;
  uint32_t items = 0;  // the items array node
};

platform::Result<Table> NormalizeTable(const CustomSQLAnswer& answer) {
  if (!answer.items.has_value()) return platform::Error("没有可导出的结果集");
  const RawIndex& tree = answer.tree;
  Table table;
  table.items = *answer.items;
  if (tree.Kind(table.items) != RawKind::kArray) {
    return platform::Wrap("解析结果集失败", platform::json::CannotUnmarshal(KindName(tree.Kind(table.items)), "array"));
  }
  const uint32_t count = tree.Count(table.items);
  // With no rows the header is `columns` as given, possibly empty, which the caller then reports
  // as no header.
  if (count == 0) {
    table.header = answer.columns;
    return table;
  }
  const uint32_t first = tree.FirstChild(table.items);
  const RawKind first_kind = tree.Kind(first);
  // Any first row that is not an array or object (string, number, bool, null) makes the table one
  // of scalars.
  table.shape = first_kind == RawKind::kArray    ? RowShape::kArrays
                : first_kind == RawKind::kObject ? RowShape::kObjects
                                                 : RowShape::kScalars;
  // Scalar tables are not checked for consistency: in [1,{"a":2}] the object becomes its sorted
  // JSON text in the single column.
  if (table.shape != RowShape::kScalars) {
    uint32_t row = first;
    for (uint32_t k = 0; k < count; ++k, row = tree.Next(row)) {
      if (tree.Kind(row) != first_kind) return platform::Error("结果集行结构不一致");
    }
  }
  // Given `columns` win even when row widths differ: extra cells are dropped and missing ones stay
  // empty.
  if (!answer.columns.empty()) {
    table.header = answer.columns;
  } else if (table.shape == RowShape::kArrays) {
    // Width comes from the first row only; for [[1,2],[3,4,5]] the header is col_1,col_2 and the
    // second row writes 3,4.
    for (uint32_t j = 1; j <= tree.Count(first); ++j) table.header.push_back("col_" + std::to_string(j));
  } else if (table.shape == RowShape::kObjects) {
    // The set sorts and deduplicates keys over all rows; a row lacking a key gets an empty cell
    // there.
    std::set<std::string> keys;
    uint32_t row = first;
    for (uint32_t k = 0; k < count; ++k, row = tree.Next(row)) {
      uint32_t cell = tree.FirstChild(row);
      for (uint32_t m = 0; m < tree.Count(row); ++m, cell = tree.Next(cell)) keys.insert(tree.Key(cell));
    }
    table.header.assign(keys.begin(), keys.end());
  } else {
    table.header = {"value"};
  }
  return table;
}

// `cells` and `members` are buffers the caller reuses across rows; each call resets `cells` to
// `width` empty strings.
void AppendRow(const RawIndex& tree, const Table& table, uint32_t row, std::vector<std::string>* cells,
               std::vector<std::pair<std::string, uint32_t>>* members) {
  const size_t width = table.header.size();
  cells->assign(width, std::string());
  switch (table.shape) {
    case RowShape::kArrays: {
      uint32_t cell = tree.FirstChild(row);
      // Short rows leave trailing cells empty; long rows are cut at the header width.
      for (uint32_t j = 0; j < tree.Count(row) && j < width; ++j, cell = tree.Next(cell)) {
        (*cells)[j] = CustomSQLCellText(tree, cell);
      }
      break;
    }
    case RowShape::kObjects: {
      members->clear();
      uint32_t cell = tree.FirstChild(row);
      for (uint32_t m = 0; m < tree.Count(row); ++m, cell = tree.Next(cell))
        members->emplace_back(tree.Key(cell), cell);
      for (size_t j = 0; j < width; ++j) {
        // The last of repeated names wins, as in the printed object.
        for (auto it = members->rbegin(); it != members->rend(); ++it) {
          if (it->first == table.header[j]) {
            (*cells)[j] = CustomSQLCellText(tree, it->second);
            break;
          }
        }
      }
      break;
    }
    case RowShape::kScalars:
      // The guard covers an empty `columns` header; with several columns, only the first is
      // filled.
      if (width > 0) (*cells)[0] = CustomSQLCellText(tree, row);
      break;
  }
}

}  // namespace

// The raw text is moved onto the heap before indexing, so its address stays fixed when the answer
// is moved and the index's offsets stay valid.
platform::Result<CustomSQLAnswer> ParseSearchCustomSQLResponse(std::string raw) {
  CustomSQLAnswer answer;
  answer.raw = std::make_unique<const std::string>(std::move(raw));
  auto tree = RawIndex::Parse(*answer.raw);
  if (!tree.ok()) return tree.error();
  answer.tree = std::move(*tree);
  const RawIndex& t = answer.tree;
  const RawKind root = t.Kind(RawIndex::kRoot);
  // A null root gives an answer with no codes, no items and no columns.
  if (root == RawKind::kNull) return answer;
  if (root != RawKind::kObject) {
    return platform::json::CannotUnmarshal(KindName(root), "SearchCustomSQLResponse");
  }
  // Types are checked before the result codes are read, so a mistyped member is a decode error
  // even when common_resp reports a failure.
  for (auto [name, type] : {std::pair{"total", "int64"},
                            {"run_timing", "int64"},
                            {"query_date", "string"},
                            {"columns", "[]string"},
                            {"data_type_columns", "[]string"},
                            {"create_grouping_id", "int32"},
                            {"exec_sql", "string"}}) {
    PLATFORM_RETURN_IF_ERROR(CheckMember(t, name, type));
  }
  auto common = ResultCode(t, "common_resp");
  if (!common.ok()) return common.error();
  answer.common_resp = *common;
  auto biz = ResultCode(t, "biz_resp");
  if (!biz.ok()) return biz.error();
  answer.biz_resp = *biz;
  // `items: null` means no rows, the same as no member at all.
  if (auto items = AnswerMember(t, "items"); items.has_value() && t.Kind(*items) != RawKind::kNull) {
    answer.items = *items;
  }
  // CheckMember has already rejected a non-array `columns`, so here it is either an array of
  // strings and nulls or left out.
  if (auto columns = AnswerMember(t, "columns"); columns.has_value() && t.Kind(*columns) == RawKind::kArray) {
    uint32_t child = t.FirstChild(*columns);
    for (uint32_t k = 0; k < t.Count(*columns); ++k, child = t.Next(child)) answer.columns.push_back(t.String(child));
  }
  return answer;
}

platform::Status CheckBizResp(const std::optional<CommonResp>& resp) {
  if (!resp.has_value() || IsSuccessCode(resp->code)) return platform::OkStatus();
  return errcode::Make(errcode::kNetApiError, "查询错误 code=" + std::to_string(resp->code) +
                                                  " msg=" + (resp->msg.empty() ? "unknown error" : resp->msg));
}

platform::Result<CustomSQLAnswer> SearchCustomSQL(Client& client, const platform::cancel::Context& ctx,
                                                  std::string_view sql, int32_t limit, int32_t engine) {
  nlohmann::ordered_json body;
  body["sql_content"] = std::string(sql);
  // ordered_json keeps the keys in the order sql_content, limit, use_engine in the body.
  body["limit"] = limit;
  body["use_engine"] = engine;
  auto raw = client.poster().PostData(ctx, "/orvel_cli/analytics/custom_sql", body, kCustomSQLAnswerLimit);
  if (!raw.ok()) return raw.error();
  auto answer = ParseSearchCustomSQLResponse(std::move(*raw));
  // Only decode errors are wrapped; the poster's errors return unchanged.
  if (!answer.ok()) return platform::Wrap("解析 analytics/custom_sql 响应失败", answer.error());
  PLATFORM_RETURN_IF_ERROR(CheckCommonResp(answer->common_resp));
  PLATFORM_RETURN_IF_ERROR(CheckBizResp(answer->biz_resp));
  return answer;
}

bool LooksLikeDownloadURL(std::string_view text) {
  const std::string_view trimmed = platform::text::TrimSpace(text);
  if (trimmed.empty()) return false;
  auto url = platform::http::ParseUrl(trimmed);
  if (!url.ok()) return false;
  return (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

std::string FindCustomSQLDownloadURL(const CustomSQLAnswer& answer) { return FindURL(answer.tree, RawIndex::kRoot); }

std::string SanitizeCustomSQLFilename(std::string_view name) {
  std::string out(platform::text::TrimSpace(name));
  for (char& c : out) {
    // Example: "  my report/v1 " becomes "my_report_v1"; "._x_." ends as "x" after the final trim.
    if (c == '/' || c == '\\' || c == ' ' || c == ':' || c == ';' || c == '\n' || c == '\r' || c == '\t') c = '_';
  }
  return std::string(platform::text::TrimChars(out, "._"));
}

std::string BuildCustomSQLFileStem(std::string_view name, std::chrono::system_clock::time_point now) {
  std::string base = SanitizeCustomSQLFilename(name);
  // A name that sanitises to nothing, such as "...", falls back to "custom_sql".
  if (base.empty()) base = "custom_sql";
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // The stamp uses the process's local time zone, so the same `now` can give different names on
  // different machines.
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  return base + "_" + stamp;
}

std::string CustomSQLCellText(const RawIndex& tree, uint32_t node) {
  switch (tree.Kind(node)) {
    case RawKind::kNull: return "";
    case RawKind::kString: return tree.String(node);
    case RawKind::kBool:
    // Booleans and numbers keep their literal, so 12345678901234567890 reaches the CSV unrounded.
    case RawKind::kNumber: return std::string(tree.Raw(node));
    case RawKind::kArray:
    case RawKind::kObject: return SortedJSON(tree, node);
  }
  // Reached only for a kind outside the enumerators.
  return "";
}

bool HasCustomSQLRows(const CustomSQLAnswer& answer) {
  if (!answer.items.has_value()) return false;
  return answer.tree.Kind(*answer.items) != RawKind::kArray || answer.tree.Count(*answer.items) > 0;
}

platform::Result<std::string> SaveCustomSQLItemsToDir(const CustomSQLAnswer& answer, std::string_view dir,
                                                      std::string_view name,
                                                      std::chrono::system_clock::time_point now) {
  // The table and header are settled before the directory or file is touched, so those errors
  // leave the disk unchanged.
  auto table = NormalizeTable(answer);
  if (!table.ok()) return table.error();
  if (table->header.empty()) return platform::Error("没有可导出的表头");
  const std::string folder = OutputDirOrDefault(dir);
  if (auto st = platform::fs::MakeDirs(folder, 0755); !st.ok()) {
    return errcode::Make(errcode::kIoWriteFailed, "创建目录失败", st.error());
  }
  auto file = OutputFile::CreateNew(folder, BuildCustomSQLFileStem(name, now), kCsvExt, 0666);
  if (!file.ok()) return errcode::Make(errcode::kIoWriteFailed, "创建结果文件失败", file.error());

  std::string line;
  // `line` holds one record at a time and is cleared for each row, so the file is written row by
  // row rather than built whole in memory.
  AppendCsvRecord(&line, table->header);
  if (auto st = file->Write(line); !st.ok()) return errcode::Make(errcode::kIoWriteFailed, "写入表头失败", st.error());
  const RawIndex& tree = answer.tree;
  std::vector<std::string> cells;
  std::vector<std::pair<std::string, uint32_t>> members;
  uint32_t row = tree.FirstChild(table->items);
  for (uint32_t k = 0; k < tree.Count(table->items); ++k, row = tree.Next(row)) {
    AppendRow(tree, *table, row, &cells, &members);
    line.clear();
    AppendCsvRecord(&line, cells);
    if (auto st = file->Write(line); !st.ok())
      return errcode::Make(errcode::kIoWriteFailed, "写入结果失败", st.error());
  }
  // Commit comes only after every row is written.
  if (auto st = file->Commit(); !st.ok()) return errcode::Make(errcode::kIoWriteFailed, "写入结果失败", st.error());
  return AbsOrSame(file->path());
}

platform::Status WriteCustomSQLOutput(std::ostream& out, const CustomSQLAnswer& answer, std::string_view download_url,
                                      std::string_view file_path) {
  const RawIndex& tree = answer.tree;
  const std::string url(platform::text::TrimSpace(download_url));
  // A null answer prints "null" only when nothing is added; with a URL or path it goes through the
  // sorted-object writer below.
  if (tree.Kind(RawIndex::kRoot) == RawKind::kNull && url.empty() && file_path.empty()) {
    return WriteJSONOutput(out, "null");
  }
  // Members sorted by name; the two added keys take the place of members of
  // the same name.
  std::vector<platform::json::ExtraMember> extra;
  // The URL is added trimmed; the file path is added as given.
  if (!url.empty()) extra.push_back({"download_url", Quoted(url)});
  if (!file_path.empty()) extra.push_back({"file_path", Quoted(file_path)});
  std::string buffer;
  TextSink sink(&buffer, &out);
  // The callback gives the sink a chance to flush the buffer as the sorted object grows.
  platform::json::AppendSortedObject(&buffer, tree, RawIndex::kRoot, extra,
                                     [&sink](std::string*) { sink.MaybeFlush(); });
  sink.Append("\n");
  sink.Flush();
  out.flush();
  // Every write goes through `out`, so a failure anywhere shows up as the stream's fail state
  // after the final flush.
  if (!out) return platform::Error("write output: stream failed");
  return platform::OkStatus();
}

}  // namespace orvel::big_data
