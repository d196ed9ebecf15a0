// -----------------------------------------------------------------------------
// File: credentials.h
// -----------------------------------------------------------------------------
//
// The tokens of one signed-in session and the auth.json format that keeps
// them: one JSON object mapping a credentials key ("aws:prod") to an entry,
// indented by two spaces, keys in byte order, entry members in the order of
// the record below, no trailing newline. A file holding null reads as empty.
//
// Example:
//
//   CredentialsMap all = {{"aws:prod", creds}};
//   std::string text = EncodeCredentialsFile(all);
//   auto back = DecodeCredentialsFile(text);
//
// `ErrCredentialsNotFound()` is the error every caller tests for to tell a
// missing sign-in from a damaged file: IsCredentialsNotFound() finds it
// anywhere along a chain of causes.

#ifndef ORVEL_CLI_AUTH_CREDENTIALS_H_
#define ORVEL_CLI_AUTH_CREDENTIALS_H_

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "orvel-cli/auth/timestamp.h"
#include "platform/result.h"

namespace orvel::auth {

struct Credentials {
  std::string access_token{};       // "access_token", written even when empty
  std::string refresh_token{};      // "refresh_token"
  std::string access_token_type{};  // "token_type"; stored, never used
  Timestamp access_token_expiry{};  // "access_token_expiry", written even when zero
  std::string id_token{};           // "id_token"
  std::string user_id{};            // "user_id"
  std::string user_name{};          // "user_name"
  // "refresh_refused", written only when true: the platform refused this
  // entry's refresh token when it was last sent. The session then needs a
  // new sign-in, which `auth status` and every command can tell without
  // asking the platform, so the refused token is never sent again; a sign-in
  // (or a renewal another command made meanwhile) writes an entry without it.
  bool refresh_refused = false;
  // From the sign-in answer only; never written to the file.
  std::string initial_merchant_id{};
  std::string initial_project_id{};
};

using CredentialsMap = std::map<std::string, Credentials>;

// The session's token values (access, refresh, id): every member of
// `creds` that must never be shown. Views into `creds`, hence no temporary.
std::array<std::string_view, 3> SessionTokens(const Credentials& creds);
std::array<std::string_view, 3> SessionTokens(const Credentials&& creds) = delete;

// The session a renewal leaves: the renewal's answer over the entry it
// renewed. A platform need not send the refresh token again when it keeps
// it (OAuth 2.0, RFC 6749 section 6), so the refresh token, the id token and
// the user id and name that the answer leaves out (empty) are kept from
// `renewed`; what it carries replaces them. The access token, its type and
// its expiry are the answer's.
Credentials RenewedSession(const Credentials& renewed, Credentials answer);

// "credentials not found": no auth.json, no entry under the key, or an entry
// without an access token.
platform::Error ErrCredentialsNotFound();
bool IsCredentialsNotFound(const platform::Error& error);

// "登录已失效：平台拒绝了续期 (refresh token)": the stored session's refresh
// token was refused by the platform (Credentials::refresh_refused), so it is
// not sent again and only a new sign-in helps. IsRenewalRefused() finds it
// anywhere along a chain of causes.
platform::Error ErrRenewalRefused();
bool IsRenewalRefused(const platform::Error& error);

std::string EncodeCredentialsFile(const CredentialsMap& all);
// Fails with the JSON reader's error (a malformed document, a member of the
// wrong type, an expiry that is no RFC 3339 time).
platform::Result<CredentialsMap> DecodeCredentialsFile(std::string_view text);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_CREDENTIALS_H_
