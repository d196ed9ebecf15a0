/*
 * Builds a group-robot message from a title, content, type and mention list, posts it as JSON to
 * the webhook address, and turns the robot's answer into a Response or an error with a code.
 * MakeClient trims and checks the address and supplies an HTTP client when none is given.
 * Client::Send then runs BuildPayload, the POST, the status check and the JSON field reads in that
 * order, stopping at the first failure. Transport errors pass through CauseWithoutUrl, so the
 * address does not appear in the returned text.
 */
#include "orvel-cli/support/webhook.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/errcode/errcode.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::support {
namespace {

using platform::text::Trimmed;

using platform::Error;
using platform::Result;

// Passed to Do as the size limit on the robot's answer: 1 << 20 is 1,048,576 bytes.
constexpr size_t kMaxAnswerBytes = 1 << 20;

// The failure without its request line, which quotes the webhook (and so the
// robot's key).
std::string CauseWithoutUrl(const Error& error, std::string_view webhook) {
  std::string text = error.cause() != nullptr ? error.cause()->text() : std::string("request failed");
  // An empty address is skipped because find("") matches at every position without advancing, so
  // the loop would never end.
  if (!webhook.empty()) {
    for (size_t at = text.find(webhook); at != std::string::npos; at = text.find(webhook, at)) {
      text.replace(at, webhook.size(), "<webhook>");
    }
  }
  return text;
}

}  // namespace

Result<nlohmann::json> BuildPayload(std::string_view title_in, std::string_view content_in,
                                    std::string_view message_type, const std::vector<std::string>& mention_ids) {
  std::string content = Trimmed(content_in);
  if (content.empty()) return errcode::Make(errcode::kInpMissing, "问题内容不能为空");
  // The type is trimmed and lowered, so " Markdown " counts as markdown, and a blank type means
  // text.
  std::string type = platform::text::AsciiLower(Trimmed(message_type));
  if (type.empty()) type = "text";
  if (type != "text" && type != "markdown")
    return errcode::Make(errcode::kInpInvalid, "消息类型只支持 text 或 markdown");
  std::string title = Trimmed(title_in);
  std::string message = content;
  // With title "T" and content "c", text gives "T\nc" and markdown gives "**T**\nc".
  if (!title.empty()) message = (type == "markdown" ? "**" + title + "**" : title) + "\n" + content;
  // The limit counts bytes of the whole message, title and markup included. Example: for title "T"
  // in text, content of up to 4094 bytes passes (1 + 1 + 4094 = 4096).
  if (message.size() > kMaxMessageBytes) {
    return errcode::Make(errcode::kInpInvalid,
                         "消息内容超过企业微信限制：最多 " + std::to_string(kMaxMessageBytes) + " 字节");
  }
  nlohmann::json body;
  if (type == "markdown") {
    body["markdown"] = {{"content", message}};
    body["msgtype"] = "markdown";
    return body;
  }
  body["msgtype"] = "text";
  body["text"]["content"] = message;
  // With no ids the list is sent as JSON null, not as an empty array.
  body["text"]["mentioned_list"] = mention_ids.empty() ? nlohmann::json(nullptr) : nlohmann::json(mention_ids);
  return body;
}

Result<Client> MakeClient(std::string_view webhook, std::chrono::seconds timeout,
                          std::optional<platform::http::Client> http) {
  std::string trimmed = Trimmed(webhook);
  if (trimmed.empty()) return errcode::Make(errcode::kInpMissing, "企业微信 webhook 不能为空");
  if (!http.has_value()) {
    // Applies only when a client is built here. A client passed in keeps its own settings, and
    // `timeout` is ignored.
    if (timeout <= std::chrono::seconds(0)) timeout = std::chrono::seconds(30);
    http = platform::http::Client(platform::http::ClientOptions{.timeout = timeout});
  }
  return Client(std::move(trimmed), std::move(*http));
}

Result<Response> Client::Send(const platform::cancel::Context& ctx, std::string_view title, std::string_view content,
                              std::string_view message_type, const std::vector<std::string>& mention_ids) const {
  auto body = BuildPayload(title, content, message_type, mention_ids);
  if (!body.ok()) return body.error();
  platform::http::Request req{.method = "POST", .url = webhook_, .body = platform::json::Write(*body)};
  req.headers.Set("Content-Type", "application/json");
  auto resp = http_.Do(ctx, req, kMaxAnswerBytes);
  if (!resp.ok())
    return errcode::Make(errcode::kNetTimeout, "发送企业微信消息失败: " + CauseWithoutUrl(resp.error(), webhook_));
  // Any status outside 200..299 fails with the trimmed body before any JSON is read.
  if (resp->status < 200 || resp->status > 299) {
    return errcode::Make(errcode::kNetApiError,
                         "企业微信 HTTP " + std::to_string(resp->status) + ": " + Trimmed(resp->body));
  }
  auto doc = platform::json::Parse(resp->body);
  if (!doc.ok()) return errcode::Make(errcode::kNetApiError, "解析企业微信响应失败", doc.error());
  auto reader = platform::json::ObjectReader::Make(*doc, "support.Response");
  if (!reader.ok()) return errcode::Make(errcode::kNetApiError, "解析企业微信响应失败", reader.error());
  Response out;
  if (auto st = reader->Get("errcode", &out.errcode); !st.ok())
    return errcode::Make(errcode::kNetApiError, "解析企业微信响应失败", st.error());
  if (auto st = reader->Get("errmsg", &out.errmsg); !st.ok())
    return errcode::Make(errcode::kNetApiError, "解析企业微信响应失败", st.error());
  // A 2xx answer can still carry a nonzero errcode. That is the robot refusing the message, so it
  // is reported as an API error.
  if (out.errcode != 0) {
    return errcode::Make(errcode::kNetApiError,
                         "企业微信返回错误 errcode=" + std::to_string(out.errcode) + " errmsg=" + out.errmsg);
  }
  return out;
}

}  // namespace orvel::support
