/*
 * Builds a document-centre client and sends its requests. MakeClient fills in defaults.
 * Client::Post adds the JSON headers and the show type. SendCapped reads the answer under
 * kBodyLimit and rejects non-2xx statuses, and CheckEnvelope passes the body on only when its
 * top-level code is a success code. Info and ListTree build the request bodies, and ListAllTree
 * calls ListTree page by page, merging items and dropping repeats. A Client holds only its base,
 * show type and HTTP client, so calls share no changing state.
 */
#include "orvel-cli/doc_center/doc_client.h"

#include <set>

#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/errcode/result_code.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::doc_center {
namespace {

using platform::Error;
using platform::Result;

using platform::text::Trimmed;
using platform::text::TrimTrailingSlashes;

// Only these three values count as success; any other code, such as 1 or 404, becomes a business
// error in CheckEnvelope.
bool IsSuccess(int64_t code) { return code == 0 || code == 200 || code == 20000; }

}  // namespace

Client MakeClient(std::string_view base_url, std::string_view show_type, std::chrono::seconds timeout) {
  std::string base = TrimTrailingSlashes(Trimmed(base_url));
  if (base.empty()) base = kDefaultDocBaseURL;
  std::string show = Trimmed(show_type);
  if (show.empty()) show = "2";
  // A zero or negative limit, as in MakeClient("", "", 0), becomes 60 seconds; one second or more
  // is kept as given.
  if (timeout < std::chrono::seconds(1)) timeout = std::chrono::seconds(60);
  return Client(std::move(base), std::move(show),
                platform::http::Client(platform::http::ClientOptions{.timeout = timeout}));
}

// Checks run in order: transport failure, then truncation, then status. A body cut at the cap is
// rejected even with a 2xx status, so partial JSON never reaches a parser.
Result<std::string> SendCapped(const platform::http::Client& http, const platform::cancel::Context& ctx,
                               const platform::http::Request& request) {
  auto resp = http.Do(ctx, request, kBodyLimit);
  if (!resp.ok()) return errcode::Make(errcode::kNetTimeout, "request failed", resp.error());
  if (resp->truncated) {
    return errcode::Make(errcode::kNetApiError, "响应体超过限制: " + std::to_string(kBodyLimit) + " bytes");
  }
  if (resp->status < 200 || resp->status > 299) {
    // The trimmed body goes into the message so the service's own explanation is visible; 199 and
    // 300 both fail here.
    return errcode::Make(errcode::kNetApiError, "HTTP " + std::to_string(resp->status) + ": " + Trimmed(resp->body));
  }
  return std::move(resp->body);
}

// Each step runs only while the previous one succeeded. The first failure becomes the single parse
// error: bad JSON, a non-object, a non-integer code, or a message or msg of the wrong type. On
// success the original text is returned, not the decoded document.
Result<std::string> CheckEnvelope(std::string body) {
  auto doc = platform::json::Parse(body);
  Result<platform::json::ObjectReader> reader = doc.ok() ? platform::json::ObjectReader::Make(*doc, "envelope")
                                                         : Result<platform::json::ObjectReader>(doc.error());
  int64_t code = 0;
  std::string message, msg;
  platform::Status st =
      reader.ok() ? errcode::CheckIntegerCode(reader->Find("code"), "code") : platform::Status(reader.error());
  if (st.ok()) st = reader->Get("code", &code);
  if (st.ok()) st = reader->Get("message", &message);
  if (st.ok()) st = reader->Get("msg", &msg);
  if (!st.ok()) return errcode::Make(errcode::kNetApiError, "解析响应失败", st.error());
  // code starts at 0, which counts as success, so an envelope with no code at all must be caught
  // here before the success test.
  if (reader->Find("code") == nullptr) return errcode::Make(errcode::kNetApiError, "响应缺少 code 字段");
  if (IsSuccess(code)) return body;
  // message wins over msg: {"code":5,"msg":"bad"} gives "... code=5 msg=bad", and with both blank
  // the text is "unknown error".
  std::string text = Trimmed(message);
  if (text.empty()) text = Trimmed(msg);
  if (text.empty()) text = "unknown error";
  return errcode::Make(errcode::kNetApiError, "业务错误 code=" + std::to_string(code) + " msg=" + text);
}

// The path is appended to the base with no separator added, so it must start with "/". The result
// is the whole body once the envelope check has passed.
Result<std::string> Client::Post(const platform::cancel::Context& ctx, std::string_view path,
                                 const nlohmann::ordered_json& body) const {
  platform::http::Request req{
      .method = "POST", .url = base_url_ + std::string(path), .body = platform::json::Write(body)};
  req.headers.Set("Accept", "application/json");
  req.headers.Set("Content-Type", "application/json;charset=UTF-8");
  req.headers.Set("S-Show-Type", show_type_);
  auto raw = SendCapped(http_, ctx, req);
  if (!raw.ok()) return raw.error();
  return CheckEnvelope(std::move(*raw));
}

// The uuid is trimmed before sending; a blank one fails locally and no request is made.
Result<std::string> Client::Info(const platform::cancel::Context& ctx, std::string_view uuid) const {
  std::string id = Trimmed(uuid);
  if (id.empty()) return errcode::Make(errcode::kInpMissing, "uuid 必填");
  nlohmann::ordered_json body;
  body["uuid"] = id;
  return Post(ctx, "/hc/doc/info", body);
}

// Normalizes before sending: page 0 becomes 1, limit -5 becomes 100, a blank version becomes "v3".
// The body is {"page_option":{"page":1,"limit":100},"version":"v3"}.
Result<std::string> Client::ListTree(const platform::cancel::Context& ctx, PageOption option,
                                     std::string_view version) const {
  if (option.page < 1) option.page = 1;
  if (option.limit < 1) option.limit = 100;
  std::string v = Trimmed(version);
  if (v.empty()) v = "v3";
  nlohmann::ordered_json body;
  body["page_option"]["page"] = option.page;
  body["page_option"]["limit"] = option.limit;
  body["version"] = v;
  return Post(ctx, "/hc/folder/list", body);
}

// Items are keyed "u:<uuid>", or "j:<serialized item>" when there is no string uuid, so identical
// uuid-less items also collapse to one. The result keeps the order in which items were first seen.
Result<nlohmann::json> Client::ListAllTree(const platform::cancel::Context& ctx) const {
  nlohmann::json all = nlohmann::json::array();
  std::set<std::string> seen;
  for (int page = 1; page <= kMaxTreePages; ++page) {
    auto body = ListTree(ctx, PageOption{page, 100}, "v3");
    if (!body.ok()) return body.error();
    auto doc = platform::json::Parse(*body);
    // data and items stay null when absent, so a page with neither counts as an empty page, not an
    // error.
    const nlohmann::json* data = doc.ok() && doc->is_object() && doc->contains("data") ? &(*doc)["data"] : nullptr;
    const nlohmann::json* items =
        data != nullptr && data->is_object() && data->contains("items") ? &(*data)["items"] : nullptr;
    // Only unparseable JSON or an items member that is neither an array nor null ends the walk
    // with an error.
    if (!doc.ok() || (items != nullptr && !items->is_array() && !items->is_null())) {
      Error cause = doc.ok() ? platform::json::CannotUnmarshal("items", "[]TreeNode") : doc.error();
      return errcode::Make(errcode::kNetApiError, "解析目录树响应失败", cause);
    }
    int64_t total = 0;
    // total is used only when it is an integer; otherwise it stays 0 and the total check below
    // never fires.
    if (data != nullptr && data->contains("total") && (*data)["total"].is_number_integer()) total = (*data)["total"];
    size_t count = 0, added = 0;
    if (items != nullptr && items->is_array()) {
      for (const auto& item : *items) {
        ++count;
        std::string key = item.is_object() && item.contains("uuid") && item["uuid"].is_string()
                              ? "u:" + item["uuid"].get<std::string>()
                              : "j:" + item.dump();
        if (!seen.insert(key).second) continue;
        all.push_back(item);
        ++added;
      }
    }
    // count includes repeats, added does not. With a total of 250, pages of 100, 100 and 50
    // arrive; the 50-item page is short, so the loop stops with 250 items. A full page made only
    // of repeats also stops it.
    if (count < 100 || added == 0) break;
    // With a total of 200, two full pages give 200 items, and the loop stops without requesting a
    // third.
    if (total > 0 && static_cast<int64_t>(all.size()) >= total) break;
  }
  return all;
}

}  // namespace orvel::doc_center
