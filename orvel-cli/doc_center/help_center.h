// -----------------------------------------------------------------------------
// File: help_center.h
// -----------------------------------------------------------------------------
//
// Retrieval search over the help centre's articles (vector, keyword or
// hybrid). The search is called without a token at the API base of the aws
// production environment, whatever environment is current; the caller is
// identified only by the machine's network hardware address, sent as
// X-Device-Mac.
//
// Example:
//
//   auto client = doc_center::MakeHelpCenterClient("", mac);   // "" means the aws/prod API base
//   if (!client.ok()) return client.error();
//   auto data = client->Search(ctx, "如何接入", 10, "hybrid");  // raw `data`
//
// Immutable; calls may run on several threads.

#ifndef ORVEL_CLI_DOC_CENTER_HELP_CENTER_H_
#define ORVEL_CLI_DOC_CENTER_HELP_CENTER_H_

#include <string>
#include <string_view>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::doc_center {

inline constexpr const char* kHelpCenterSearchPath = "/orvel_cli/help_center/search";

class HelpCenterClient {
 public:
  HelpCenterClient(std::string base_url, std::string device_mac, platform::http::Client http)
      : base_url_(std::move(base_url)), device_mac_(std::move(device_mac)), http_(std::move(http)) {}

  // Validates (content required: [INP_MISSING] "content 必填"; top_n 0 means
  // 10 and must lie in 1..100: [INP_INVALID] "top_n 必须在 1 到 100 之间";
  // the mode trimmed and lower-cased, blank means hybrid, else
  // [INP_INVALID] "search_mode 必须是 vector、keyword 或 hybrid"), then posts
  // {"content", "top_n", "search_mode"} and returns the answer's `data`.
  platform::Result<std::string> Search(const platform::cancel::Context& ctx, std::string_view content, int top_n,
                                       std::string_view search_mode) const;

 private:
  std::string base_url_;
  std::string device_mac_;
  platform::http::Client http_;
};

// `base_url` "" means the aws/prod entry of the API presets ("AWS 线上 RAG
// API 地址未配置" when there is none); 60-second requests.
platform::Result<HelpCenterClient> MakeHelpCenterClient(std::string_view base_url, std::string_view device_mac);

// The envelope {code, message|msg, data} of a help-centre answer: `data`
// for 0, 200, 20000; [NET_API_ERROR] "解析响应失败", "响应缺少 code 字段" or
// "api error code=<n> msg=<text>".
platform::Result<std::string> UnwrapRAGResponse(std::string_view body);

}  // namespace orvel::doc_center

#endif  // ORVEL_CLI_DOC_CENTER_HELP_CENTER_H_
