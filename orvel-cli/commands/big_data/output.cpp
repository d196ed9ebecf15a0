/*
 * Prints CDN answers as "key: value" lines, with every text from the platform passed through
 * ShownText. Each public writer ends with Done, which flushes and turns a failed stream into an
 * error, so a write failure reaches the command as a status instead of being lost.
 */
#include "orvel-cli/commands/big_data/output.h"

#include <ostream>
#include <string>

#include "orvel-cli/auth/shown_text.h"

namespace orvel::commands::big_data {
namespace {

// Links, names and messages as the platform sent them, with control
// characters visible: a line shown here is never rewritten by what it holds.
std::string Shown(std::string_view text) { return orvel::auth::ShownText(text); }

// The flush comes before the state check, so a failure while writing buffered output is caught
// too.
platform::Status Done(std::ostream& out) {
  out.flush();
  if (!out) return platform::Error("write output: stream failed");
  return platform::OkStatus();
}

}  // namespace

// The code line is printed whenever a response is present, including code 0.
void WriteCommonRespLines(std::ostream& out, const std::optional<orvel::big_data::CommonResp>& resp) {
  if (!resp.has_value()) return;
  out << "common_resp.code: " << resp->code << "\n";
  if (!resp->msg.empty()) out << "common_resp.msg: " << Shown(resp->msg) << "\n";
}

platform::Status WriteChartDataOutput(std::ostream& out, std::string_view cdn_url, std::string_view file_path,
                                      const std::optional<orvel::big_data::CommonResp>& resp) {
  if (!cdn_url.empty()) out << "cdn_url: " << Shown(cdn_url) << "\n";
  if (!file_path.empty()) out << "file_path: " << Shown(file_path) << "\n";
  WriteCommonRespLines(out, resp);
  return Done(out);
}

platform::Status WriteDashboardDataOutput(std::ostream& out, const orvel::big_data::DashboardDataCdnUrlResponse& resp) {
  // Blocks are numbered by position in the list, skipped items included: if only the second item
  // has content, it is printed as "[2]".
  for (size_t i = 0; i < resp.cdn_url_list.size(); ++i) {
    const auto& item = resp.cdn_url_list[i];
    if (item.empty()) continue;
    if (i > 0) out << "\n";
    out << "[" << i + 1 << "]\n";
    if (item.chart_id > 0) out << "chart_id: " << item.chart_id << "\n";
    if (!item.chart_name.empty()) out << "chart_name: " << Shown(item.chart_name) << "\n";
    if (item.chart_type != 0) out << "chart_type: " << item.chart_type << "\n";
    if (!item.cdn_url.empty()) out << "cdn_url: " << Shown(item.cdn_url) << "\n";
    if (!item.file_path.empty()) out << "file_path: " << Shown(item.file_path) << "\n";
  }
  // The empty line before the common_resp lines depends only on the list being non-empty and a
  // response being present.
  if (!resp.cdn_url_list.empty() && resp.common_resp.has_value()) out << "\n";
  WriteCommonRespLines(out, resp.common_resp);
  return Done(out);
}

}  // namespace orvel::commands::big_data
