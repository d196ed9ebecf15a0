// -----------------------------------------------------------------------------
// File: auth.h
// -----------------------------------------------------------------------------
//
// The sign-in file `auth.json` that the desktop host writes into the product
// home, and its reader. The doctor only reads the file: it never creates,
// repairs or rewrites it. Each call of LoadStoredAuth reads the file afresh.
//
// Example:
//
//   platform::Result<LoadedAuth> auth = LoadStoredAuth();
//   if (!auth.ok()) warn(auth.error().text());   // "auth.json has empty token"
//   std::string url = GatewayBase(auth->base_url) + "/v1/models";

#ifndef LUMORA_DOCTOR_SRC_HOST_AUTH_H_
#define LUMORA_DOCTOR_SRC_HOST_AUTH_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace lumora_doctor::host {

// The maker's default OpenAI-compatible gateway, used when auth.json names
// none.
inline constexpr std::string_view kBuiltinGatewayBaseUrl = "https://gateway.lumora.app/llm";

// The record of auth.json; values exactly as stored (nothing trimmed).
struct StoredAuth {
  std::string token;
  std::optional<std::string> email;
  std::optional<std::string> base_url;
  std::optional<std::string> balance;  // read and not used further
};

// What the reader returns. Callers use `base_url` here, never the stored one.
struct LoadedAuth {
  std::string path;  // the auth.json that was read
  StoredAuth auth;
  std::string base_url;  // the stored base_url when not blank, else the built-in one
};

// Parses the text of auth.json: one whole JSON value as platform::json
// Validate takes it (so a NUL byte and anything after it make the file
// unreadable). Errors (texts without any stored value): a syntax error with
// its line and column, "missing field `token`",
// "duplicate field `NAME`", "invalid type: TYPE, expected a string for field
// `NAME`", "invalid type: TYPE, expected struct StoredAuth". Keys other than
// the four of the record are ignored.
platform::Result<StoredAuth> ParseStoredAuth(std::string_view text);

// auth.json holds a token and a few short texts; a bigger file is refused
// rather than read into memory whole.
inline constexpr size_t kMaxAuthJsonBytes = 1 << 20;

// Reads AuthJsonPath() (at most kMaxAuthJsonBytes: "read PATH: file is larger
// than 1048576 bytes"). Fails with exactly one of "read PATH: CAUSE",
// "parse PATH: CAUSE" or "auth.json has empty token" (a token of white space
// only). Has no other effect.
platform::Result<LoadedAuth> LoadStoredAuth();

// `url` without its trailing "/" characters (all of them): the base that
// every gateway URL is built on.
std::string GatewayBase(std::string_view url);

// True when `value` may be sent as an HTTP header value: no control
// character other than a tab (so no line break that could forge a header).
// The rule is platform::http::IsHeaderValue's.
bool IsValidHeaderValue(std::string_view value);

}  // namespace lumora_doctor::host

#endif  // LUMORA_DOCTOR_SRC_HOST_AUTH_H_
