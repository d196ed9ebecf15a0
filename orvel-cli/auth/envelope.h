// -----------------------------------------------------------------------------
// File: envelope.h
// -----------------------------------------------------------------------------
//
// How the data platform's answers are read: the JSON envelope {code, message
// or msg, data}, HTTP failures, and the token answer of sign-in and renewal,
// each turned into a value or a coded error (orvel::errcode).
//
// Example:
//
//   auto data = TakeData(R"({"code":0,"data":[1]})");      // "[1]"
//   TakeData(R"({"code":40001,"msg":"expired"})");         // [AUTH_TOKEN_EXPIRED] api error code=40001 msg=expired
//   CodeToError("GET", url, 502, "");                      // [NET_API_ERROR] method=GET host=h path=/x HTTP 502
//
// Pure functions; thread-safe.

#ifndef ORVEL_CLI_AUTH_ENVELOPE_H_
#define ORVEL_CLI_AUTH_ENVELOPE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "orvel-cli/auth/credentials.h"
#include "platform/result.h"

namespace orvel::auth {

// The raw text of the envelope's `data` ("null" when absent or null) for the
// success codes 0, 200 and 20000. Errors: [NET_API_ERROR] "解析 API 响应失败"
// (with the decoder's error as cause) for an answer that is no envelope or
// whose code is no integer as written (0.0, 0e5 and 1e-400 are refused);
// [NET_API_ERROR] "API 响应缺少 code 字段"; [AUTH_TOKEN_EXPIRED] for the codes
// 401, 40001 and 570001; [NET_API_ERROR] "api error code=.. msg=..[ data=..]"
// for any other code. The result is the body's own buffer cut down to
// `data`, so a large answer is never held twice.
platform::Result<std::string> TakeData(std::string body);

// "method=GET host=h:8080 path=/x?y=1", or "request=<unknown>" when the URL
// cannot be parsed.
std::string RequestErrorInfo(std::string_view method, std::string_view url);

// The error for an HTTP status outside 200-299: [AUTH_TOKEN_EXPIRED] for 401
// (always with ": " and the trimmed body), [NET_API_ERROR] otherwise.
platform::Error CodeToError(std::string_view method, std::string_view url, int status, std::string_view body);

// A raw JSON scalar as text: a string trimmed, a number as written, anything
// else (null, bools, objects) empty.
std::string RawJSONScalar(std::string_view raw);

// The longest token lifetime taken from an answer; longer ones are clamped.
inline constexpr std::chrono::seconds kMaxTokenLifetime{10LL * 365 * 24 * 3600};

// The lifetime of a token whose answer gives no expires_in (or 0): the
// platform did not say, so the session is taken as good for this long rather
// than as expired on receipt, which would renew it at every request or, without
// a refresh token, make a fresh sign-in unusable. Longer than the hour of
// validity below which the token source renews, so a new session is used as
// it is for an hour; a token that dies sooner is refused by the platform
// (401), and the authorised client then renews it and retries once.
inline constexpr std::chrono::seconds kDefaultTokenLifetime{2 * 3600};

// Decodes a token answer into credentials that expire `expires_in` seconds
// (at most kMaxTokenLifetime) after `now` (kDefaultTokenLifetime after it
// when expires_in is missing or 0). Errors: "decode
// token response: <cause>"; [AUTH_LOGIN_FAILED] "token response did not
// include an access token", "token response has an access token with control
// characters, which cannot be sent" (one no header can carry), "token
// response has a negative expires_in: <n>".
platform::Result<Credentials> ParseTokenAnswer(std::string_view body, const Timestamp& now);

// The body of a token answer with the token values inside `data` masked, for
// debug dumps; member names match as ParseTokenAnswer matches them (ASCII
// case ignored). Other bodies come back unchanged.
std::string MaskTokenAnswer(std::string_view body);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_ENVELOPE_H_
