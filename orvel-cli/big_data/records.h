// -----------------------------------------------------------------------------
// File: records.h
// -----------------------------------------------------------------------------
//
// Request and answer records of the platform's analytics endpoints, with
// their JSON forms. Requests are written with their members in the order the
// platform documents and optional members left out when empty or zero;
// answers are read leniently (unknown members ignored, null as absent, names
// matched exactly and then without regard to ASCII case).
//
// Example:
//
//   nlohmann::ordered_json body = EncodeListRequest({.permission = 3, .owner_filter = 2,
//                                                    .paging = {.page = 1, .size = 100}});
//   auto answer = DecodeCdnUrlResponse(raw_data);   // "json: cannot unmarshal ..."

#ifndef ORVEL_CLI_BIG_DATA_RECORDS_H_
#define ORVEL_CLI_BIG_DATA_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace orvel::big_data {

struct PagingParam {
  int32_t page = 0;
  int32_t size = 0;
};

// Both list endpoints: dashboards never set `chart_type` (0 is left out).
struct ListRequest {
  int32_t permission = 0;
  int32_t owner_filter = 0;
  int32_t chart_type = 0;
  PagingParam paging{};
};

struct SmallChartInfo {
  int64_t chart_id = 0;  // left out when 0
};

struct TimeParam {
  std::string start_time{};  // each left out when empty
  std::string end_time{};
};

struct GetDashboardDataCdnUrlRequest {
  int64_t dashboard_id = 0;
  std::vector<SmallChartInfo> small_chart_list{};  // left out when empty
  int32_t time_zone = 0;
  std::vector<std::string> attribute_name_list{};   // left out when empty
  int32_t result_type = 0;                          // left out when 0
  std::optional<TimeParam> dashboard_time_param{};  // left out when absent
};

// The analytics-level result code inside `data` (`common_resp`, and
// `biz_resp` of custom SQL).
struct CommonResp {
  int32_t code = 0;
  std::string msg{};
};

// The one-link answer of chart data, metadata, tracking scheme, development
// plan and the report endpoints.
struct CdnUrlResponse {
  std::string cdn_url{};
  std::optional<CommonResp> common_resp{};
};

struct ChartDataCdnUrlItem {
  std::string chart_name{};
  int32_t chart_type = 0;
  int64_t chart_id = 0;
  std::string cdn_url{};
  std::string file_path{};  // set locally once the file is stored

  bool empty() const {
    return chart_name.empty() && chart_type == 0 && chart_id == 0 && cdn_url.empty() && file_path.empty();
  }
};

struct DashboardDataCdnUrlResponse {
  std::vector<ChartDataCdnUrlItem> cdn_url_list{};
  std::optional<CommonResp> common_resp{};
};

nlohmann::ordered_json EncodeListRequest(const ListRequest& request);
nlohmann::ordered_json EncodeDashboardDataRequest(const GetDashboardDataCdnUrlRequest& request);

// Decoders of the raw `data`; "null" gives the empty record. Errors are the
// decoder's ("invalid JSON at offset N: ...", "json: cannot unmarshal ...").
platform::Result<CommonResp> DecodeCommonResp(const nlohmann::json& value);
platform::Result<CdnUrlResponse> DecodeCdnUrlResponse(std::string_view raw);
platform::Result<DashboardDataCdnUrlResponse> DecodeDashboardDataResponse(std::string_view raw);
// `--small_charts` and `--dashboard_time` texts.
platform::Result<std::vector<SmallChartInfo>> DecodeSmallCharts(std::string_view raw);
platform::Result<TimeParam> DecodeTimeParam(std::string_view raw);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_RECORDS_H_
