// -----------------------------------------------------------------------------
// File: redact.h
// -----------------------------------------------------------------------------
//
// Masks credentials and personal data in text that a check quotes from the
// user's machine (environment values, ~/.bunfig.toml, the output of the codex
// install command) before it goes into a report. Eleven fixed rules, applied
// in order, each to the result of the one before: user information in URLs,
// Bearer/Basic credentials, authorization fields, secret-named fields, GitHub
// tokens, VAR_TOKEN=... assignments, JSON Web Tokens, e-mail addresses (the
// first three characters stay) and user folders under /Users, /home and
// C:\Users.
//
// Example:
//
//   Redact("https://me:pw@registry.example/");   // "https://<redacted>@registry.example/"
//   RedactOrUnset(std::nullopt);                  // "(unset)"
//
// The rules are compiled once per process, race-free. Word boundaries are
// those of ASCII word characters.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_
#define LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_

#include <optional>
#include <string>
#include <string_view>

namespace lumora_doctor::redaction {

// `text` with every rule applied; unchanged when no rule matches. Never fails.
std::string Redact(std::string_view text);

// Only the credential rules (user information in URLs, Bearer/Basic
// credentials, authorization and secret-named fields, GitHub tokens,
// VAR_TOKEN=... assignments, JSON Web Tokens): for text a person reads, who
// must still recognise their own paths and addresses.
std::string RedactCredentials(std::string_view text);

// "(unset)" for an absent value, else Redact of it (the empty text stays
// empty).
std::string RedactOrUnset(const std::optional<std::string>& value);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_REDACT_H_
