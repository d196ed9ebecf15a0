// -----------------------------------------------------------------------------
// File: client.h
// -----------------------------------------------------------------------------
//
// The client side of the platform's analytics API: one call per endpoint,
// each a POST of its request through the authorised client, with the
// analytics-level result code (`common_resp`) checked on every answer that
// carries one.
//
// Example:
//
//   Client client(std::make_shared<ManagerPoster>(std::move(manager)));
//   auto answer = client.GetChartDataCdnUrl(ctx, 42, 8);
//   if (!answer.ok()) return answer.error();   // [NET_API_ERROR] 业务错误 code=.. msg=..
//   Download(answer->cdn_url);
//
// Errors: those of the poster (transport, HTTP status, envelope, token) come
// back unchanged; a decode failure reads "解析 <endpoint> 响应失败: <cause>";
// a failing result code is [NET_API_ERROR] "业务错误 code=N msg=M".
//
// A Client is used by one command on one thread.

#ifndef ORVEL_CLI_BIG_DATA_CLIENT_H_
#define ORVEL_CLI_BIG_DATA_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "orvel-cli/big_data/records.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace orvel::big_data {

// Answers of most endpoints are read up to 1 MiB; custom SQL up to 64 MiB.
inline constexpr size_t kAnswerLimit = 1 << 20;
inline constexpr size_t kCustomSQLAnswerLimit = 64 << 20;

// The authorised JSON client as this module needs it: a POST of `payload`
// to an API path, returning the raw `data` of the platform's envelope ("null"
// when absent), at most `limit` bytes of answer read.
class DataPoster {
 public:
  virtual ~DataPoster() = default;
  virtual platform::Result<std::string> PostData(const platform::cancel::Context& ctx, std::string_view path,
                                                 const nlohmann::ordered_json& payload, size_t limit) = 0;
};

// Passes when `resp` is absent or its code is 0, 200 or 20000; otherwise
// [NET_API_ERROR] "业务错误 code=N msg=M" (M "unknown error" when empty).
platform::Status CheckCommonResp(const std::optional<CommonResp>& resp);
// True for the platform's success codes 0, 200 and 20000.
bool IsSuccessCode(int64_t code);

class Client {
 public:
  explicit Client(std::shared_ptr<DataPoster> poster) : poster_(std::move(poster)) {}

  // The authorised client itself, for requests that have no operation here
  // (the user look-ups).
  DataPoster& poster() { return *poster_; }

  // One raw page of a list ("/orvel_cli/dashboard/list", ".../chart/list").
  platform::Result<std::string> GetDashboardList(const platform::cancel::Context& ctx, const ListRequest& request);
  platform::Result<std::string> GetChartList(const platform::cancel::Context& ctx, const ListRequest& request);

  platform::Result<CdnUrlResponse> GetChartDataCdnUrl(const platform::cancel::Context& ctx, int64_t chart_id,
                                                      int32_t time_zone);
  platform::Result<DashboardDataCdnUrlResponse> GetDashboardDataCdnUrl(const platform::cancel::Context& ctx,
                                                                       const GetDashboardDataCdnUrlRequest& request);
  platform::Result<CdnUrlResponse> GetMetadataSchema(const platform::cancel::Context& ctx);
  platform::Result<CdnUrlResponse> GetTrackingScheme(const platform::cancel::Context& ctx);
  platform::Result<CdnUrlResponse> ListDevPlanEvents(const platform::cancel::Context& ctx);
  // A report endpoint: `payload` to `path`; `label` names it in decode errors.
  platform::Result<CdnUrlResponse> PostMcpToolCdn(const platform::cancel::Context& ctx, std::string_view path,
                                                  const nlohmann::ordered_json& payload, std::string_view label);

 private:
  platform::Result<CdnUrlResponse> PostCdn(const platform::cancel::Context& ctx, std::string_view path,
                                           const nlohmann::ordered_json& payload, std::string_view label);

  std::shared_ptr<DataPoster> poster_;
};

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CLIENT_H_
