// -----------------------------------------------------------------------------
// File: output.h
// -----------------------------------------------------------------------------
//
// The printers of CDN answers, shared by the download and report commands:
// lines of a key, a colon, a blank and a value, each only when it has
// something to say.
//
// Example:
//
//   WriteChartDataOutput(out, resp.cdn_url, path, resp.common_resp);
//   // cdn_url: https://cdn/x.xlsx
//   // file_path: /tmp/42_x.xlsx
//   // common_resp.code: 0

#ifndef ORVEL_CLI_COMMANDS_BIG_DATA_OUTPUT_H_
#define ORVEL_CLI_COMMANDS_BIG_DATA_OUTPUT_H_

#include <iosfwd>
#include <optional>
#include <string_view>

#include "orvel-cli/big_data/records.h"
#include "platform/result.h"

namespace orvel::commands::big_data {

// "common_resp.code: N", and "common_resp.msg: M" when M is not empty.
void WriteCommonRespLines(std::ostream& out, const std::optional<orvel::big_data::CommonResp>& resp);

platform::Status WriteChartDataOutput(std::ostream& out, std::string_view cdn_url, std::string_view file_path,
                                      const std::optional<orvel::big_data::CommonResp>& resp);

// "[i]" blocks per non-empty item, separated by empty lines, then the
// common_resp lines (after an empty line when there were items).
platform::Status WriteDashboardDataOutput(std::ostream& out, const orvel::big_data::DashboardDataCdnUrlResponse& resp);

}  // namespace orvel::commands::big_data

#endif  // ORVEL_CLI_COMMANDS_BIG_DATA_OUTPUT_H_
