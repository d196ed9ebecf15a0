// -----------------------------------------------------------------------------
// File: secret_mask.h
// -----------------------------------------------------------------------------
//
// Keeps known token values out of what orvel-cli shows. A platform (or a
// proxy) may echo a request in its error body, so an error text or a
// diagnostic line can carry the very bearer or refresh token that was sent;
// every such text goes through here with the token values its code knows.
//
// Example:
//
//   auto masked = MaskSecrets(error, {creds.access_token, creds.refresh_token});
//   LogDiagnostic("[auth] revoke ... failed: " + masked.text());   // tokens read "***"
//
// Pure functions; thread-safe.

#ifndef ORVEL_CLI_AUTH_SECRET_MASK_H_
#define ORVEL_CLI_AUTH_SECRET_MASK_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvel::auth {

// What a masked value reads as (the same mask as the debug dump of token
// answers).
inline constexpr std::string_view kSecretMask = "***";

// Values shorter than this are left alone: no credential is that short, and
// masking them would garble ordinary words of the text.
inline constexpr size_t kMinSecretSize = 6;

// `text` with every occurrence of every secret (of at least kMinSecretSize
// bytes) replaced by kSecretMask.
std::string MaskSecrets(std::string_view text, std::initializer_list<std::string_view> secrets);

// `error` with every layer's text masked; codes and the chain of causes are
// kept, so coded errors and sentinels stay findable.
platform::Error MaskSecrets(const platform::Error& error, std::initializer_list<std::string_view> secrets);

// The token of an "Authorization: Bearer <token>" header of `authorization`,
// or "" when it is not a bearer header.
std::string_view BearerToken(std::string_view authorization);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_SECRET_MASK_H_
