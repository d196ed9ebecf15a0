/*
 * Builds request bodies and decodes answers for the analytics endpoints. Encoders fill ordered
 * JSON objects member by member, so insertion order is the order sent, and they skip zero or empty
 * optional members. Decoders parse the raw text with platform::json and wrap each object in an
 * ObjectReader named after its type, so errors name that type. They stop at the first failing
 * member, and nested records go through DecodeItem and DecodeCommonResp.
 */
#include "orvel-cli/big_data/records.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/errcode/result_code.h"
#include "platform/json/json.h"

namespace orvel::big_data {
namespace {

using platform::json::ObjectReader;

// Reads through a 64-bit integer so that an out-of-range value is reported as an int32 unmarshal
// error instead of being truncated. `wide` starts from *out, so if Get leaves it untouched, *out
// keeps its value.
platform::Status GetInt32(const ObjectReader& reader, std::string_view key, int32_t* out) {
  int64_t wide = *out;
  PLATFORM_RETURN_IF_ERROR(reader.Get(key, &wide));
  if (wide < INT32_MIN || wide > INT32_MAX) {
    return platform::json::CannotUnmarshalField("number", key, "int32");
  }
  *out = static_cast<int32_t>(wide);
  return platform::OkStatus();
}

// An absent common_resp gives an empty optional rather than an error; a present one must decode
// fully.
platform::Result<std::optional<CommonResp>> OptionalCommonResp(const ObjectReader& reader) {
  const nlohmann::json* value = reader.Find("common_resp");
  if (value == nullptr) return std::optional<CommonResp>();
  auto resp = DecodeCommonResp(*value);
  if (!resp.ok()) return resp.error();
  return std::optional<CommonResp>(*resp);
}

platform::Result<ChartDataCdnUrlItem> DecodeItem(const nlohmann::json& value) {
  auto reader = ObjectReader::Make(value, "ChartDataCdnUrlItem");
  if (!reader.ok()) return reader.error();
  ChartDataCdnUrlItem item;
  // Members are read in turn and the first failure is returned; file_path is taken from the answer
  // as well.
  PLATFORM_RETURN_IF_ERROR(reader->Get("chart_name", &item.chart_name));
  PLATFORM_RETURN_IF_ERROR(GetInt32(*reader, "chart_type", &item.chart_type));
  PLATFORM_RETURN_IF_ERROR(reader->Get("chart_id", &item.chart_id));
  PLATFORM_RETURN_IF_ERROR(reader->Get("cdn_url", &item.cdn_url));
  PLATFORM_RETURN_IF_ERROR(reader->Get("file_path", &item.file_path));
  return item;
}

}  // namespace

nlohmann::ordered_json EncodeListRequest(const ListRequest& request) {
  nlohmann::ordered_json body;
  body["permission"] = request.permission;
  body["owner_filter"] = request.owner_filter;
  // A zero chart_type is omitted, so dashboard lists send only permission, owner_filter and
  // paging_param.
  if (request.chart_type != 0) body["chart_type"] = request.chart_type;
  body["paging_param"] = {{"page", request.paging.page}, {"size", request.paging.size}};
  return body;
}

nlohmann::ordered_json EncodeDashboardDataRequest(const GetDashboardDataCdnUrlRequest& request) {
  nlohmann::ordered_json body;
  body["dashboard_id"] = request.dashboard_id;
  if (!request.small_chart_list.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Every chart keeps its place in the list; a chart with id 0 is sent as an empty object {}.
    for (const SmallChartInfo& chart : request.small_chart_list) {
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      if (chart.chart_id != 0) entry["chart_id"] = chart.chart_id;
      list.push_back(std::move(entry));
    }
    body["small_chart_list"] = std::move(list);
  }
  // time_zone is always sent, including 0.
  body["time_zone"] = request.time_zone;
  if (!request.attribute_name_list.empty()) body["attribute_name_list"] = request.attribute_name_list;
  if (request.result_type != 0) body["result_type"] = request.result_type;
  // A time param that is present but has both bounds empty is still sent, as {}.
  if (request.dashboard_time_param.has_value()) {
    nlohmann::ordered_json time = nlohmann::ordered_json::object();
    if (!request.dashboard_time_param->start_time.empty())
      time["start_time"] = request.dashboard_time_param->start_time;
    if (!request.dashboard_time_param->end_time.empty()) time["end_time"] = request.dashboard_time_param->end_time;
    body["dashboard_time_param"] = std::move(time);
  }
  return body;
}

platform::Result<CommonResp> DecodeCommonResp(const nlohmann::json& value) {
  auto reader = ObjectReader::Make(value, "CommonResp");
  if (!reader.ok()) return reader.error();
  CommonResp resp;
  // The code must be written as an integer before its range is checked, so 1e3 is refused even
  // though it would fit.
  PLATFORM_RETURN_IF_ERROR(errcode::CheckIntegerCode(reader->Find("code"), "code"));
  PLATFORM_RETURN_IF_ERROR(GetInt32(*reader, "code", &resp.code));
  PLATFORM_RETURN_IF_ERROR(reader->Get("msg", &resp.msg));
  return resp;
}

platform::Result<CdnUrlResponse> DecodeCdnUrlResponse(std::string_view raw) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  auto reader = ObjectReader::Make(*doc, "CdnUrlResponse");
  if (!reader.ok()) return reader.error();
  CdnUrlResponse resp;
  PLATFORM_RETURN_IF_ERROR(reader->Get("cdn_url", &resp.cdn_url));
  auto common = OptionalCommonResp(*reader);
  if (!common.ok()) return common.error();
  resp.common_resp = *common;
  return resp;
}

platform::Result<DashboardDataCdnUrlResponse> DecodeDashboardDataResponse(std::string_view raw) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  auto reader = ObjectReader::Make(*doc, "GetDashboardDataCdnUrlResponse");
  if (!reader.ok()) return reader.error();
  DashboardDataCdnUrlResponse resp;
  // An absent cdn_url_list leaves the list empty; a present one must be an array, and a single bad
  // element fails the whole answer.
  if (const nlohmann::json* list = reader->Find("cdn_url_list")) {
    if (!list->is_array()) return reader->TypeError("cdn_url_list", *list, "[]ChartDataCdnUrlItem");
    for (const nlohmann::json& element : *list) {
      auto item = DecodeItem(element);
      if (!item.ok()) return item.error();
      resp.cdn_url_list.push_back(std::move(*item));
    }
  }
  auto common = OptionalCommonResp(*reader);
  if (!common.ok()) return common.error();
  resp.common_resp = *common;
  return resp;
}

platform::Result<std::vector<SmallChartInfo>> DecodeSmallCharts(std::string_view raw) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  std::vector<SmallChartInfo> charts;
  // A literal null gives an empty list, not an error; any other non-array is a cannot-unmarshal
  // error naming the found type.
  if (doc->is_null()) return charts;
  if (!doc->is_array()) {
    return platform::json::CannotUnmarshal(platform::json::TypeName(*doc), "[]SmallChartInfo");
  }
  for (const nlohmann::json& element : *doc) {
    auto reader = ObjectReader::Make(element, "SmallChartInfo");
    if (!reader.ok()) return reader.error();
    SmallChartInfo chart;
    // A chart id is an integer as written, as a result code is: 1e3 or
    // 1000.0 name no chart, though the reader's rule (an integral value fits)
    // would take them.
    PLATFORM_RETURN_IF_ERROR(errcode::CheckIntegerCode(reader->Find("chart_id"), "chart_id"));
    PLATFORM_RETURN_IF_ERROR(reader->Get("chart_id", &chart.chart_id));
    charts.push_back(chart);
  }
  return charts;
}

platform::Result<TimeParam> DecodeTimeParam(std::string_view raw) {
  auto doc = platform::json::Parse(raw);
  if (!doc.ok()) return doc.error();
  auto reader = ObjectReader::Make(*doc, "TimeParam");
  if (!reader.ok()) return reader.error();
  TimeParam time;
  // Both bounds are taken as strings; no date check happens here.
  PLATFORM_RETURN_IF_ERROR(reader->Get("start_time", &time.start_time));
  PLATFORM_RETURN_IF_ERROR(reader->Get("end_time", &time.end_time));
  return time;
}

}  // namespace orvel::big_data
