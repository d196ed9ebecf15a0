/*
 * Calls the help-centre retrieval search. MakeHelpCenterClient chooses the base URL. Search
 * validates its input, then posts it with the device address header through SendCapped.
 * UnwrapRAGResponse checks the envelope and returns only its data member, serialized again as JSON
 * text. The client is set at construction and Search does not change it.
 */
#include "orvel-cli/doc_center/help_center.h"

#include <nlohmann/json.hpp>

#include "orvel-cli/config/cloud.h"
#include "orvel-cli/doc_center/doc_client.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/errcode/result_code.h"
#include "orvel-cli/global/presets.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::doc_center {
namespace {

using platform::Error;
using platform::Result;

using platform::text::Trimmed;

}  // namespace

Result<HelpCenterClient> MakeHelpCenterClient(std::string_view base_url, std::string_view device_mac) {
  std::string base = Trimmed(base_url);
  // A blank argument falls back to the aws/prod preset, and a blank preset is an error. Slashes
  // are trimmed only after this choice, so the preset's trailing slashes are removed as well.
  if (base.empty()) base = config::PresetURL(global::APIBaseURLPresets(), "aws", "prod");
  if (base.empty()) return Error("AWS 线上 RAG API 地址未配置");
  base = platform::text::TrimTrailingSlashes(base);
  return HelpCenterClient(std::move(base), std::string(device_mac),
                          platform::http::Client(platform::http::ClientOptions{.timeout = std::chrono::seconds(60)}));
}

// Unlike CheckEnvelope, this returns just the data member written out again, or "null" when data
// is absent, not the whole body.
Result<std::string> UnwrapRAGResponse(std::string_view body) {
  auto doc = platform::json::Parse(body);
  if (!doc.ok()) return errcode::Make(errcode::kNetApiError, "解析响应失败", doc.error());
  auto reader = platform::json::ObjectReader::Make(*doc, "envelope");
  if (!reader.ok()) return errcode::Make(errcode::kNetApiError, "解析响应失败", reader.error());
  int64_t code = 0;
  std::string message, msg;
  platform::Status st = errcode::CheckIntegerCode(reader->Find("code"), "code");
  if (st.ok()) st = reader->Get("code", &code);
  if (st.ok()) st = reader->Get("message", &message);
  if (st.ok()) st = reader->Get("msg", &msg);
  if (!st.ok()) return errcode::Make(errcode::kNetApiError, "解析响应失败", st.error());
  // code starts at 0, a success value, so an absent code is rejected here before the success test.
  if (reader->Find("code") == nullptr) return errcode::Make(errcode::kNetApiError, "响应缺少 code 字段");
  if (code == 0 || code == 200 || code == 20000) {
    const nlohmann::json* data = reader->Find("data");
    return data == nullptr ? std::string("null") : platform::json::Write(*data);
  }
  std::string text = Trimmed(message);
  if (text.empty()) text = Trimmed(msg);
  return errcode::Make(errcode::kNetApiError, "api error code=" + std::to_string(code) + " msg=" + text);
}

// Checks run in order: content, top_n, mode, then the client's own settings. top_n 0 becomes 10,
// while -1 or 101 is rejected. A mode of " Vector " becomes "vector".
Result<std::string> HelpCenterClient::Search(const platform::cancel::Context& ctx, std::string_view content_in,
                                             int top_n, std::string_view search_mode) const {
  std::string content = Trimmed(content_in);
  if (content.empty()) return errcode::Make(errcode::kInpMissing, "content 必填");
  if (top_n == 0) top_n = 10;
  if (top_n < 1 || top_n > 100) return errcode::Make(errcode::kInpInvalid, "top_n 必须在 1 到 100 之间");
  std::string mode = platform::text::AsciiLower(Trimmed(search_mode));
  if (mode.empty()) mode = "hybrid";
  if (mode != "vector" && mode != "keyword" && mode != "hybrid") {
    return errcode::Make(errcode::kInpInvalid, "search_mode 必须是 vector、keyword 或 hybrid");
  }
  // The constructor accepts any values, so a blank device address or base surfaces only here, when
  // a search is attempted.
  if (Trimmed(device_mac_).empty()) return errcode::Make(errcode::kInpMissing, "X-Device-Mac 未配置");
  if (Trimmed(base_url_).empty()) return errcode::Make(errcode::kInpMissing, "HTTP POST base URL 未配置");
  nlohmann::ordered_json body;
  body["content"] = content;
  body["top_n"] = top_n;
  body["search_mode"] = mode;
  platform::http::Request req{
      .method = "POST", .url = base_url_ + kHelpCenterSearchPath, .body = platform::json::Write(body)};
  req.headers.Set("Accept", "application/json");
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("X-Device-Mac", device_mac_);
  auto raw = SendCapped(http_, ctx, req);
  if (!raw.ok()) return raw.error();
  return UnwrapRAGResponse(*raw);
}

}  // namespace orvel::doc_center
