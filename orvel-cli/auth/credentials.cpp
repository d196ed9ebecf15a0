/*
 * Converts between auth.json text and a map of Credentials entries, and supplies the merge a
 * renewal uses plus two coded errors that callers test for. EncodeCredentialsFile writes each
 * entry through PutText, which leaves out empty optional strings. DecodeCredentialsFile parses the
 * document and reads every entry through DecodeEntry, stopping at the first bad one.
 */
#include "orvel-cli/auth/credentials.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace orvel::auth {
namespace {

// These errors are recognised by their codes through error.Is, not by their text.
constexpr std::string_view kNotFoundCode = "orvel.credentials_not_found";
constexpr std::string_view kRenewalRefusedCode = "orvel.renewal_refused";

// An empty value is left out of the entry entirely.
void PutText(nlohmann::ordered_json& obj, const char* key, const std::string& value) {
  if (!value.empty()) obj[key] = value;
}

platform::Result<Credentials> DecodeEntry(const nlohmann::json& value) {
  auto reader = platform::json::ObjectReader::Make(value, "Credentials");
  if (!reader.ok()) return reader.error();
  Credentials c;
  PLATFORM_RETURN_IF_ERROR(reader->Get("access_token", &c.access_token));
  PLATFORM_RETURN_IF_ERROR(reader->Get("refresh_token", &c.refresh_token));
  PLATFORM_RETURN_IF_ERROR(reader->Get("token_type", &c.access_token_type));
  std::string expiry;
  PLATFORM_RETURN_IF_ERROR(reader->Get("access_token_expiry", &expiry));
  // An empty or absent expiry keeps the default Timestamp; any other text must parse, or the whole
  // file fails to decode.
  if (!expiry.empty()) {
    auto parsed = Timestamp::Parse(expiry);
    if (!parsed.ok()) return parsed.error();
    c.access_token_expiry = *parsed;
  }
  PLATFORM_RETURN_IF_ERROR(reader->Get("id_token", &c.id_token));
  PLATFORM_RETURN_IF_ERROR(reader->Get("user_id", &c.user_id));
  PLATFORM_RETURN_IF_ERROR(reader->Get("user_name", &c.user_name));
  PLATFORM_RETURN_IF_ERROR(reader->Get("refresh_refused", &c.refresh_refused));
  return c;
}

}  // namespace

// The views follow the order access, refresh, id.
std::array<std::string_view, 3> SessionTokens(const Credentials& creds) {
  return {creds.access_token, creds.refresh_token, creds.id_token};
}

// Each kept field that the answer leaves empty is filled from renewed: an answer with refresh
// token "" over a stored "R0" returns "R0". The access token, its type, its expiry and
// refresh_refused come from the answer as passed, so the refused mark is dropped unless the answer
// sets it.
Credentials RenewedSession(const Credentials& renewed, Credentials answer) {
  for (auto [kept, fresh] :
       {std::pair{&renewed.refresh_token, &answer.refresh_token}, std::pair{&renewed.id_token, &answer.id_token},
        std::pair{&renewed.user_id, &answer.user_id}, std::pair{&renewed.user_name, &answer.user_name}}) {
    if (fresh->empty()) *fresh = *kept;
  }
  return answer;
}

platform::Error ErrCredentialsNotFound() { return platform::Error("credentials not found", kNotFoundCode); }

bool IsCredentialsNotFound(const platform::Error& error) { return error.Is(kNotFoundCode); }

platform::Error ErrRenewalRefused() {
  return platform::Error("登录已失效：平台拒绝了续期 (refresh token)", kRenewalRefusedCode);
}

bool IsRenewalRefused(const platform::Error& error) { return error.Is(kRenewalRefusedCode); }

std::string EncodeCredentialsFile(const CredentialsMap& all) {
  // ordered_json keeps members in the order they are set, and the keys come in the std::map's byte
  // order.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [key, c] : all) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["access_token"] = c.access_token;
    PutText(entry, "refresh_token", c.refresh_token);
    PutText(entry, "token_type", c.access_token_type);
    // The expiry is always written; a zero time is written as its formatted value.
    entry["access_token_expiry"] = c.access_token_expiry.FormatNano();
    PutText(entry, "id_token", c.id_token);
    PutText(entry, "user_id", c.user_id);
    PutText(entry, "user_name", c.user_name);
    // The mark is written only when it is set.
    if (c.refresh_refused) entry["refresh_refused"] = true;
    doc[key] = std::move(entry);
  }
  return platform::json::Write(doc, {.indent = true});
}

platform::Result<CredentialsMap> DecodeCredentialsFile(std::string_view text) {
  auto doc = platform::json::Parse(text);
  if (!doc.ok()) return doc.error();
  CredentialsMap all;
  // A document holding null decodes to an empty map; any other non-object fails.
  if (doc->is_null()) return all;
  if (!doc->is_object()) {
    return platform::json::CannotUnmarshal(platform::json::TypeName(*doc), "credentials map");
  }
  for (const auto& [key, value] : doc->items()) {
    auto entry = DecodeEntry(value);
    if (!entry.ok()) return entry.error();
    all[key] = std::move(*entry);
  }
  return all;
}

}  // namespace orvel::auth
