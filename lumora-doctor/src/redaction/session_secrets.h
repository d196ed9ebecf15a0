// -----------------------------------------------------------------------------
// File: session_secrets.h
// -----------------------------------------------------------------------------
//
// Masks that do not depend on what a secret looks like: the exact values the
// doctor knows to be secret (the stored sign-in token, read from auth.json),
// found in every form platform::text::KnownSecrets knows (as they are,
// escaped, encoded and split across lines in the ways it lists), and the user
// information of every URL ("https://user:pw@host" keeps its scheme and
// host). The pattern masks of the session log and the redaction rules miss
// short tokens and unusual alphabets; these do not.
//
// Example:
//
//   platform::text::KnownSecrets secrets = MakeSessionSecrets();
//   secrets.Add(auth.token);
//   std::string shown = secrets.Mask(MaskUrlUserInfo(text));
//
// A KnownSecrets is filled from one thread; once filled, it may be read from
// several.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_SESSION_SECRETS_H_
#define LUMORA_DOCTOR_SRC_REDACTION_SESSION_SECRETS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/known_secrets.h"

namespace lumora_doctor::redaction {

// What a known secret reads as wherever the doctor shows, logs or sends it.
inline constexpr std::string_view kKnownSecretMask = "(redacted)";

// Values shorter than this are not masked: they would mask ordinary text.
inline constexpr size_t kMinSecretLength = 8;

// An empty matcher with the doctor's mask and minimum length.
platform::text::KnownSecrets MakeSessionSecrets();

// `text` with the user information of each URL ("://" up to the last "@"
// before a "/", a blank or a quote) replaced by "<redacted>": the platform's
// URL mask, read as free text.
std::string MaskUrlUserInfo(std::string_view text);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_SESSION_SECRETS_H_
