// -----------------------------------------------------------------------------
// File: webhook.h
// -----------------------------------------------------------------------------
//
// The client of a WeCom group-robot webhook, through which `orvel-cli
// support` asks people for help. A message is text (with optional @mentions)
// or Markdown, at most 4096 bytes, posted as JSON; the robot answers
// {"errcode", "errmsg"}.
//
// The webhook address holds the robot's key, so it is never part of an error
// text: transport failures name only their cause.
//
// Example:
//
//   auto client = support::MakeClient(webhook, std::chrono::seconds(200));
//   if (!client.ok()) return client.error();   // "企业微信 webhook 不能为空"
//   auto sent = client->Send(ctx, "人工支持请求", message, "text", {"alice"});
//
// A Client is immutable; Send may be called from several threads.

#ifndef ORVEL_CLI_SUPPORT_WEBHOOK_H_
#define ORVEL_CLI_SUPPORT_WEBHOOK_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/cancel/context.h"
#include "platform/http/client.h"
#include "platform/result.h"

namespace orvel::support {

inline constexpr size_t kMaxMessageBytes = 4096;

// The robot's answer.
struct Response {
  int64_t errcode = 0;
  std::string errmsg{};
};

class Client {
 public:
  Client(std::string webhook, platform::http::Client http) : webhook_(std::move(webhook)), http_(std::move(http)) {}

  // Builds the body (BuildPayload), posts it and checks the answer. Errors:
  // BuildPayload's, "发送企业微信消息失败: <cause>", "读取企业微信响应失败: ...",
  // "企业微信 HTTP <status>: <body>", "解析企业微信响应失败: ...",
  // "企业微信返回错误 errcode=<n> errmsg=<text>".
  platform::Result<Response> Send(const platform::cancel::Context& ctx, std::string_view title,
                                  std::string_view content, std::string_view message_type,
                                  const std::vector<std::string>& mention_ids) const;

 private:
  std::string webhook_;
  platform::http::Client http_;
};

// The webhook trimmed ("企业微信 webhook 不能为空" when blank) and an HTTP
// client with `timeout` (30 s when zero or less) unless one is given.
platform::Result<Client> MakeClient(std::string_view webhook, std::chrono::seconds timeout,
                                    std::optional<platform::http::Client> http = std::nullopt);

// The message body: {"msgtype":"text","text":{"content","mentioned_list"}}
// (the list null without ids) or {"markdown":{"content"},"msgtype":"markdown"};
// a non-blank title goes first ("**title**" in Markdown) on its own line.
// Errors: "问题内容不能为空", "消息类型只支持 text 或 markdown",
// "消息内容超过企业微信限制：最多 4096 字节".
platform::Result<nlohmann::json> BuildPayload(std::string_view title, std::string_view content,
                                              std::string_view message_type,
                                              const std::vector<std::string>& mention_ids);

}  // namespace orvel::support

#endif  // ORVEL_CLI_SUPPORT_WEBHOOK_H_
