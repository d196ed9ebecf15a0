/*
 * Reads and parses the sign-in file. LoadStoredAuth reads at most kMaxAuthJsonBytes and requires
 * valid UTF-8; ParseStoredAuth then parses the JSON, refuses documents that are not objects and
 * record fields repeated in the raw text, and reads the token and the optional string fields, with
 * errors worded as type mismatches. The loaded record uses the built-in gateway base unless a
 * non-blank base_url was stored.
 */
#include "lumora-doctor/src/host/auth.h"

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "lumora-doctor/src/host/os_error.h"
#include "lumora-doctor/src/host/product_home.h"
#include "platform/fs/files.h"
#include "platform/http/headers.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::host {
namespace {

using nlohmann::json;

// Names a JSON type for error texts; both integer kinds and every other remaining type fall to
// "integer".
std::string TypeText(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::number_float: return "floating point";
    default: return "integer";
  }
}

// Line and column (both from 1) of byte offset `byte` (1-based, as the parser
// reports it) in `text`.
std::string Position(std::string_view text, size_t byte) {
  size_t line = 1;
  size_t column = 0;
  for (size_t i = 0; i < text.size() && i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

platform::Status ReadOptional(const json& object, const char* key, std::optional<std::string>* out) {
  auto it = object.find(key);
  // An absent key and a JSON null both leave *out as it was.
  if (it == object.end() || it->is_null()) return platform::OkStatus();
  if (!it->is_string()) {
    return platform::Error("invalid type: " + TypeText(*it) + ", expected a string for field `" + key + "`");
  }
  *out = it->get<std::string>();
  return platform::OkStatus();
}

// The first of the record's four fields that `text` (a JSON object) gives
// twice: such a file is refused rather than silently taking one of the two
// values, which the parsed tree would do.
std::optional<std::string> DuplicateField(std::string_view text) {
  // Only these four names are checked; other keys may repeat.
  static const std::set<std::string, std::less<>> kFields = {"token", "email", "base_url", "balance"};
  auto members = platform::json::SplitObject(text);
  // When the raw split fails, no duplicate is reported, and the already parsed tree stands.
  if (!members.ok()) return std::nullopt;
  std::set<std::string, std::less<>> seen;
  for (const platform::json::RawMember& member : *members) {
    // insert gives false for a name seen before, so {"token":"a","x":1,"token":"b"} yields
    // "token".
    if (kFields.count(member.name) != 0 && !seen.insert(member.name).second) return member.name;
  }
  return std::nullopt;
}

}  // namespace

platform::Result<StoredAuth> ParseStoredAuth(std::string_view text) {
  platform::Result<json> parsed = platform::json::Parse(text);
  if (!parsed.ok()) {
    // Only to say where: the same scanner decided that it is no JSON.
    size_t fault = 0;
    (void)platform::json::Validate(text, platform::json::Numbers::kDouble, &fault);
    return platform::Error("invalid JSON at " + Position(text, fault + 1));
  }
  const json& doc = *parsed;
  if (!doc.is_object()) return platform::Error("invalid type: " + TypeText(doc) + ", expected struct StoredAuth");
  // Runs after the object test, so a document that is not an object reports its type instead.
  if (std::optional<std::string> duplicate = DuplicateField(text)) {
    return platform::Error("duplicate field `" + *duplicate + "`");
  }

  StoredAuth auth;
  auto token = doc.find("token");
  // Unlike the optional fields, token must be present and be a string; a null token is a type
  // error.
  if (token == doc.end()) return platform::Error("missing field `token`");
  if (!token->is_string()) {
    return platform::Error("invalid type: " + TypeText(*token) + ", expected a string for field `token`");
  }
  auth.token = token->get<std::string>();
  PLATFORM_RETURN_IF_ERROR(ReadOptional(doc, "email", &auth.email));
  PLATFORM_RETURN_IF_ERROR(ReadOptional(doc, "base_url", &auth.base_url));
  PLATFORM_RETURN_IF_ERROR(ReadOptional(doc, "balance", &auth.balance));
  return auth;
}

platform::Result<LoadedAuth> LoadStoredAuth() {
  std::string path = AuthJsonPath();
  platform::Result<std::string> text = platform::fs::ReadFileLimited(path, kMaxAuthJsonBytes);
  // The path comes first, then the cause from OsErrorText.
  if (!text.ok()) return platform::Error("read " + path + ": " + OsErrorText(text.error()));
  if (!platform::text::IsValidUtf8(*text)) {
    return platform::Error("read " + path + ": stream did not contain valid UTF-8");
  }
  platform::Result<StoredAuth> stored = ParseStoredAuth(*text);
  if (!stored.ok()) return platform::Error("parse " + path + ": " + stored.error().text());
  // A token of only white space is refused, though a token that passes is kept untrimmed.
  if (platform::text::TrimSpace(stored->token).empty()) return platform::Error("auth.json has empty token");

  LoadedAuth loaded{path, std::move(*stored), std::string(kBuiltinGatewayBaseUrl)};
  const std::optional<std::string>& stored_url = loaded.auth.base_url;
  // A blank stored base_url stays in auth.base_url, but the built-in base is used.
  if (stored_url && !platform::text::TrimSpace(*stored_url).empty()) loaded.base_url = *stored_url;
  return loaded;
}

std::string GatewayBase(std::string_view url) { return platform::text::TrimTrailingSlashes(url); }

bool IsValidHeaderValue(std::string_view value) { return platform::http::IsHeaderValue(value); }

}  // namespace lumora_doctor::host
