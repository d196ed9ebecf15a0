// -----------------------------------------------------------------------------
// File: known_secrets.h
// -----------------------------------------------------------------------------
//
// Masks that do not depend on what a secret looks like: the exact values the
// doctor knows to be secret (the stored sign-in token, read from auth.json),
// and the user information of every URL ("https://user:pw@host" keeps its
// scheme and host). The pattern masks of the session log and the redaction
// rules miss short tokens and unusual alphabets; these do not.
//
// Example:
//
//   KnownSecrets secrets;
//   secrets.Add(auth.token);
//   std::string shown = secrets.Mask(MaskUrlUserInfo(line));
//
// A KnownSecrets is filled and read from one thread at a time.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_KNOWN_SECRETS_H_
#define LUMORA_DOCTOR_SRC_REDACTION_KNOWN_SECRETS_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumora_doctor::redaction {

// Values shorter than this are not masked: they would mask ordinary text.
inline constexpr size_t kMinSecretLength = 8;

class KnownSecrets {
 public:
  // Remembers `value` (when long enough and not known yet).
  void Add(std::string_view value);

  // `text` with every occurrence of a known value replaced by "(redacted)",
  // longest values first.
  std::string Mask(std::string_view text) const;

 private:
  std::vector<std::string> values_;  // longest first
};

// `text` with the user information of each "scheme://userinfo@" replaced by
// "<redacted>".
std::string MaskUrlUserInfo(std::string_view text);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_KNOWN_SECRETS_H_
