// -----------------------------------------------------------------------------
// File: secret_mask.h
// -----------------------------------------------------------------------------
//
// Keeps known token values out of what the auth layer hands on. A platform
// (or a proxy) may echo a request in its error body, or repeat a token under
// any member of an answer, so an error, a diagnostic line or a --debug dump
// can carry a token a client holds; those are masked here before they leave
// the layer. Everything the program prints is masked once more where it
// leaves the program, against every token the process knows
// (masked_output.h, output_secrets.h).
//
// The matching is the platform's (platform/text/known_secrets.h): a token is
// found as it is, JSON-escaped at any depth, percent-encoded, in base64 and
// split across lines, in time linear in the text.
//
// Example:
//
//   auto masked = MaskSecrets(error, {creds.access_token, creds.refresh_token});
//   LogDiagnostic("[auth] revoke ... failed: " + masked.text());   // tokens read "***"
//
//   HeldSecrets held;                      // what one client has read or received
//   held.Add(creds.access_token);          // also never printed by this process
//   MaskSecretList(body, held.List());
//
// The functions are pure; HeldSecrets is thread-safe.

#ifndef ORVEL_CLI_AUTH_SECRET_MASK_H_
#define ORVEL_CLI_AUTH_SECRET_MASK_H_

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvel::auth {

// What a masked value reads as (the same mask as the debug dump of token
// answers).
inline constexpr std::string_view kSecretMask = "***";

// Values shorter than this are left alone: no credential is that short, and
// masking them would garble ordinary words of the text.
inline constexpr size_t kMinSecretSize = 6;

// `text` with every occurrence of every secret (of at least kMinSecretSize
// bytes), in any of the forms above, replaced by kSecretMask.
std::string MaskSecrets(std::string_view text, std::initializer_list<std::string_view> secrets);
std::string MaskSecretList(std::string_view text, const std::vector<std::string>& secrets);

// `error` with every layer's text masked; codes and the chain of causes are
// kept, so coded errors and sentinels stay findable.
platform::Error MaskSecrets(const platform::Error& error, std::initializer_list<std::string_view> secrets);
platform::Error MaskSecretList(const platform::Error& error, const std::vector<std::string>& secrets);

// The token of an "Authorization: Bearer <token>" header of `authorization`,
// or "" when it is not a bearer header.
std::string_view BearerToken(std::string_view authorization);

// The token values one client holds: every one it read from auth.json or
// received in a token answer during this process. Each one added is also
// added to ProcessOutputSecrets(), so that nothing the process prints shows
// it. Copies share nothing.
class HeldSecrets {
 public:
  HeldSecrets() = default;
  HeldSecrets(const HeldSecrets& other) : secrets_(other.List()) {}
  HeldSecrets& operator=(const HeldSecrets& other);

  // Keeps `secret` unless it is shorter than kMinSecretSize or known already.
  void Add(std::string_view secret);
  std::vector<std::string> List() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> secrets_;  // guarded by mu_
};

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_SECRET_MASK_H_
