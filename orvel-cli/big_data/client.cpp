/*
 * Calls to the analytics endpoints, all sent through poster_ with a body limit of kAnswerLimit.
 * The list calls return the raw answer text. The CDN-link calls decode the answer, wrap a decode
 * failure with the endpoint's label, and turn a non-success business code into a NET_API_ERROR.
 */
#include "orvel-cli/big_data/client.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/errcode/errcode.h"

namespace orvel::big_data {
namespace {

// Wraps the decode error under "解析 <label> 响应失败" so the failing endpoint is named.
platform::Error DecodeFailure(std::string_view label, const platform::Error& cause) {
  return platform::Wrap("解析 " + std::string(label) + " 响应失败", cause);
}

}  // namespace

// Three codes count as success. For example, 20000 passes and 1 fails.
bool IsSuccessCode(int64_t code) { return code == 0 || code == 200 || code == 20000; }

// A missing common_resp counts as success. For example, code=5 with an empty msg gives the
// NET_API_ERROR "业务错误 code=5 msg=unknown error".
platform::Status CheckCommonResp(const std::optional<CommonResp>& resp) {
  if (!resp.has_value() || IsSuccessCode(resp->code)) return platform::OkStatus();
  return errcode::Make(errcode::kNetApiError, "业务错误 code=" + std::to_string(resp->code) +
                                                  " msg=" + (resp->msg.empty() ? "unknown error" : resp->msg));
}

// The answer is returned undecoded, with no business-code check, for the caller to parse.
platform::Result<std::string> Client::GetDashboardList(const platform::cancel::Context& ctx,
                                                       const ListRequest& request) {
  return poster_->PostData(ctx, "/orvel_cli/dashboard/list", EncodeListRequest(request), kAnswerLimit);
}

platform::Result<std::string> Client::GetChartList(const platform::cancel::Context& ctx, const ListRequest& request) {
  return poster_->PostData(ctx, "/orvel_cli/dashboard/chart/list", EncodeListRequest(request), kAnswerLimit);
}

// Transport errors pass through unwrapped. A body that does not decode fails before its code is
// looked at.
platform::Result<CdnUrlResponse> Client::PostCdn(const platform::cancel::Context& ctx, std::string_view path,
                                                 const nlohmann::ordered_json& payload, std::string_view label) {
  auto raw = poster_->PostData(ctx, path, payload, kAnswerLimit);
  if (!raw.ok()) return raw.error();
  auto resp = DecodeCdnUrlResponse(*raw);
  if (!resp.ok()) return DecodeFailure(label, resp.error());
  PLATFORM_RETURN_IF_ERROR(CheckCommonResp(resp->common_resp));
  return resp;
}

platform::Result<CdnUrlResponse> Client::GetChartDataCdnUrl(const platform::cancel::Context& ctx, int64_t chart_id,
                                                            int32_t time_zone) {
  // ordered_json keeps chart_id before time_zone in the sent body.
  nlohmann::ordered_json body;
  body["chart_id"] = chart_id;
  body["time_zone"] = time_zone;
  return PostCdn(ctx, "/orvel_cli/dashboard/chart_data_cdn_url", body, "chart_data_cdn_url");
}

// Follows the same post, decode and code-check steps as PostCdn, but with the dashboard request
// encoder and response type.
platform::Result<DashboardDataCdnUrlResponse> Client::GetDashboardDataCdnUrl(
    const platform::cancel::Context& ctx, const GetDashboardDataCdnUrlRequest& request) {
  auto raw = poster_->PostData(ctx, "/orvel_cli/dashboard/dashboard_data_cdn_url", EncodeDashboardDataRequest(request),
                               kAnswerLimit);
  if (!raw.ok()) return raw.error();
  auto resp = DecodeDashboardDataResponse(*raw);
  if (!resp.ok()) return DecodeFailure("dashboard_data_cdn_url", resp.error());
  PLATFORM_RETURN_IF_ERROR(CheckCommonResp(resp->common_resp));
  return resp;
}

// The request body is the empty object "{}".
platform::Result<CdnUrlResponse> Client::GetMetadataSchema(const platform::cancel::Context& ctx) {
  return PostCdn(ctx, "/orvel_cli/metadata/schema", nlohmann::ordered_json::object(), "metadata/schema");
}

platform::Result<CdnUrlResponse> Client::GetTrackingScheme(const platform::cancel::Context& ctx) {
  return PostCdn(ctx, "/orvel_cli/data_trace/get_tracking_scheme", nlohmann::ordered_json::object(),
                 "get_tracking_scheme");
}

platform::Result<CdnUrlResponse> Client::ListDevPlanEvents(const platform::cancel::Context& ctx) {
  return PostCdn(ctx, "/orvel_cli/data_trace/list_dev_plan_events", nlohmann::ordered_json::object(),
                 "list_dev_plan_events");
}

// Exposes PostCdn for any path and payload the caller chooses, with its label used in decode
// errors.
platform::Result<CdnUrlResponse> Client::PostMcpToolCdn(const platform::cancel::Context& ctx, std::string_view path,
                                                        const nlohmann::ordered_json& payload, std::string_view label) {
  return PostCdn(ctx, path, payload, label);
}

}  // namespace orvel::big_data
