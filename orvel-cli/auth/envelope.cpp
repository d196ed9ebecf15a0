#include "orvel-cli/auth/envelope.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "orvel-cli/auth/shown_text.h"
#include "orvel-cli/errcode/errcode.h"
#include "orvel-cli/errcode/result_code.h"
#include "platform/http/headers.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace orvel::auth {
namespace {

using nlohmann::json;
using platform::json::ObjectReader;
using platform::text::FirstNonEmpty;
using platform::text::TrimSpace;

// The raw text of member `name` of the JSON object `object_text`, or nullopt.
std::optional<std::string_view> MemberText(std::string_view object_text, std::string_view name) {
  return platform::json::MemberValue(object_text, name, platform::json::Match::kRecord);
}

struct Envelope {
  std::optional<int64_t> code;
  std::string message;
  std::optional<std::string_view> data;  // raw; a slice of the body
};

// The envelope is read with the raw scanner: `data` may be tens of megabytes
// holding numbers no double can hold (1e400), and is handed on as text,
// never decoded here.
platform::Result<Envelope> DecodeEnvelope(std::string_view body) {
  auto reader = platform::json::RawObjectReader::Make(body, "envelope");
  if (!reader.ok()) return reader.error();
  Envelope env;
  if (const platform::json::RawMember* code = reader->Member("code");
      code && !platform::json::IsNullOrEmpty(code->raw)) {
    PLATFORM_RETURN_IF_ERROR(errcode::CheckIntegerCode(code->raw, "code"));
    int64_t value = 0;
    PLATFORM_RETURN_IF_ERROR(reader->Get("code", &value));
    env.code = value;
  }
  std::string message, msg;
  PLATFORM_RETURN_IF_ERROR(reader->Get("message", &message));
  PLATFORM_RETURN_IF_ERROR(reader->Get("msg", &msg));
  env.message = message.empty() ? msg : message;
  if (const platform::json::RawMember* data = reader->Member("data")) env.data = data->raw;
  return env;
}

struct Names {
  std::string user_name, username, name, nickname;
};

platform::Status GetNames(const ObjectReader& r, Names* n) {
  PLATFORM_RETURN_IF_ERROR(r.Get("user_name", &n->user_name));
  PLATFORM_RETURN_IF_ERROR(r.Get("username", &n->username));
  PLATFORM_RETURN_IF_ERROR(r.Get("name", &n->name));
  return r.Get("nickname", &n->nickname);
}

struct TokenData {
  std::string access_token, token_type, refresh_token, id_token, merchant_id, project_id, user_id;
  int64_t expires_in = 0;
  Names names;
  Names info_names;
  std::string info_id, info_real_user_id;  // raw scalars as text
  // The `user` member when it decodes as an object of texts.
  std::optional<std::array<std::string, 5>> user;  // id, user_id, name, username, nickname
};

std::optional<std::array<std::string, 5>> DecodeUser(const json* user) {
  if (user == nullptr) return std::nullopt;
  auto r = ObjectReader::Make(*user, "user");
  if (!r.ok()) return std::nullopt;
  std::array<std::string, 5> out;
  const char* keys[] = {"id", "user_id", "name", "username", "nickname"};
  for (size_t i = 0; i < out.size(); ++i) {
    if (!r->Get(keys[i], &out[i]).ok()) return std::nullopt;
  }
  return out;
}

platform::Result<TokenData> DecodeTokenData(std::string_view body) {
  auto doc = platform::json::Parse(body);
  if (!doc.ok()) return doc.error();
  auto top = ObjectReader::Make(*doc, "token response");
  if (!top.ok()) return top.error();
  TokenData t;
  const json* data = top->Find("data");
  if (data == nullptr) return t;
  auto r = ObjectReader::Make(*data, "data");
  if (!r.ok()) return r.error();
  for (auto [key, out] : {std::pair{"access_token", &t.access_token},
                          {"token_type", &t.token_type},
                          {"refresh_token", &t.refresh_token},
                          {"id_token", &t.id_token},
                          {"merchant_id", &t.merchant_id},
                          {"project_id", &t.project_id},
                          {"user_id", &t.user_id}}) {
    PLATFORM_RETURN_IF_ERROR(r->Get(key, out));
  }
  PLATFORM_RETURN_IF_ERROR(r->Get("expires_in", &t.expires_in));
  PLATFORM_RETURN_IF_ERROR(GetNames(*r, &t.names));
  t.user = DecodeUser(r->Find("user"));

  if (const json* info = r->Find("user_info")) {
    auto ir = ObjectReader::Make(*info, "user_info");
    if (!ir.ok()) return ir.error();
    PLATFORM_RETURN_IF_ERROR(GetNames(*ir, &t.info_names));
    // Ids may come as texts or numbers; their literal digits are kept.
    auto raw_data = MemberText(body, "data");
    auto raw_info = raw_data ? MemberText(*raw_data, "user_info") : std::nullopt;
    if (raw_info) {
      t.info_id = RawJSONScalar(MemberText(*raw_info, "id").value_or(""));
      t.info_real_user_id = RawJSONScalar(MemberText(*raw_info, "real_user_id").value_or(""));
    }
  }
  return t;
}

}  // namespace

namespace {

// The envelope's `data` as a slice of `body` ("null" when absent or null),
// or the envelope's error.
platform::Result<std::string_view> DataOf(std::string_view body) {
  auto env = DecodeEnvelope(body);
  if (!env.ok()) return errcode::Make(errcode::kNetApiError, "解析 API 响应失败", env.error());
  if (!env->code) return errcode::Make(errcode::kNetApiError, "API 响应缺少 code 字段");
  const int64_t code = *env->code;
  if (code == 0 || code == 200 || code == 20000) {
    if (!env->data || platform::json::IsNullOrEmpty(*env->data)) return std::string_view("null");
    return *env->data;
  }
  std::string head = "api error code=" + std::to_string(code) + " msg=" + env->message;
  if (code == 401 || code == 40001 || code == 570001) return errcode::Make(errcode::kAuthTokenExpired, head);
  // The data's strings are masked before they are shown escaped: a token
  // split across lines would not be found in its escaped form.
  if (env->data) return errcode::Make(errcode::kNetApiError, head + " data=" + ShownJSON(TrimSpace(*env->data)));
  return errcode::Make(errcode::kNetApiError, head);
}

}  // namespace

platform::Result<std::string> TakeData(std::string body) {
  auto data = DataOf(body);
  if (!data.ok()) return data.error();
  if (data->data() < body.data() || data->data() >= body.data() + body.size()) return std::string(*data);
  // Cut the body down to `data` where it lies: no second copy of an answer
  // that may be 64 MiB.
  const auto begin = static_cast<size_t>(data->data() - body.data());
  body.resize(begin + data->size());
  body.erase(0, begin);
  return body;
}

std::string RequestErrorInfo(std::string_view method, std::string_view url) {
  auto parsed = platform::http::ParseUrl(url);
  if (method.empty() || !parsed.ok()) return "request=<unknown>";
  std::string path = parsed->path.empty() ? "/" : parsed->path;
  if (!parsed->raw_query.empty()) path += "?" + parsed->raw_query;
  return "method=" + std::string(method) + " host=" + parsed->HostPort() + " path=" + path;
}

platform::Error CodeToError(std::string_view method, std::string_view url, int status, std::string_view body) {
  const std::string prefix = RequestErrorInfo(method, url) + " HTTP " + std::to_string(status);
  const std::string trimmed(TrimSpace(body));
  if (status == 401) return errcode::Make(errcode::kAuthTokenExpired, prefix + ": " + trimmed);
  if (trimmed.empty()) return errcode::Make(errcode::kNetApiError, prefix);
  return errcode::Make(errcode::kNetApiError, prefix + ": " + trimmed);
}

std::string RawJSONScalar(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.empty()) return "";
  if (raw.front() == '"') {
    auto parsed = platform::json::Parse(raw);
    if (!parsed.ok() || !parsed->is_string()) return "";
    return std::string(TrimSpace(parsed->get_ref<const std::string&>()));
  }
  if (raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9')) {
    auto parsed = platform::json::Parse(raw);
    if (!parsed.ok() || !parsed->is_number()) return "";
    return std::string(raw);
  }
  return "";
}

platform::Result<Credentials> ParseTokenAnswer(std::string_view body, const Timestamp& now) {
  auto t = DecodeTokenData(body);
  if (!t.ok()) return errcode::Make(errcode::kAuthLoginFailed, "decode token response", t.error());
  if (t->access_token.empty()) {
    return errcode::Make(errcode::kAuthLoginFailed, "token response did not include an access token");
  }
  // Refused here rather than stored: a token that cannot go into the
  // Authorization header would fail every later request as if the platform
  // were unreachable, and a negative lifetime is none the platform can mean.
  if (!platform::http::ValidateHeader("Authorization", "Bearer " + t->access_token).ok()) {
    return errcode::Make(errcode::kAuthLoginFailed,
                         "token response has an access token with control characters, which cannot be sent");
  }
  if (t->expires_in < 0) {
    return errcode::Make(errcode::kAuthLoginFailed,
                         "token response has a negative expires_in: " + std::to_string(t->expires_in));
  }
  Credentials c;
  c.access_token = t->access_token;
  c.refresh_token = t->refresh_token;
  c.access_token_type = t->token_type;
  c.id_token = t->id_token;
  // A lifetime beyond the longest we accept is clamped: seconds that large
  // overflow the clock's nanoseconds.
  const int64_t lifetime = std::min<int64_t>(t->expires_in, kMaxTokenLifetime.count());
  c.access_token_expiry = now.Add(lifetime > 0 ? std::chrono::seconds(lifetime) : kDefaultTokenLifetime);
  c.user_id = FirstNonEmpty({t->user_id, t->info_id, t->info_real_user_id});
  const Names& n = t->names;
  const Names& i = t->info_names;
  c.user_name =
      FirstNonEmpty({n.user_name, n.username, n.name, n.nickname, i.user_name, i.username, i.name, i.nickname});
  if (t->user) {
    const auto& u = *t->user;  // id, user_id, name, username, nickname
    c.user_id = FirstNonEmpty({c.user_id, u[1], u[0]});
    c.user_name = FirstNonEmpty({c.user_name, u[2], u[3], u[4]});
  }
  c.initial_merchant_id = std::string(TrimSpace(t->merchant_id));
  c.initial_project_id = std::string(TrimSpace(t->project_id));
  return c;
}

std::string MaskTokenAnswer(std::string_view body) {
  auto doc = platform::json::Parse(TrimSpace(body));
  if (!doc.ok() || !doc->is_object()) return std::string(body);
  // Names are matched as the reader matches them (ASCII case ignored), and
  // every candidate is masked, so that whichever member the reader takes
  // ("dAta", "ACCESS_TOKEN") never shows.
  auto matches = [](const std::string& name, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
      if (platform::text::EqualFoldAscii(name, key)) return true;
    }
    return false;
  };
  for (auto& [name, data] : doc->items()) {
    if (!matches(name, {"data"}) || !data.is_object()) continue;
    for (auto& [key, value] : data.items()) {
      if (matches(key, {"access_token", "refresh_token", "id_token"}) && value.is_string() &&
          !value.get_ref<const std::string&>().empty()) {
        value = "***";
      }
    }
  }
  return platform::json::Write(*doc);
}

}  // namespace orvel::auth
