// -----------------------------------------------------------------------------
// File: key_armour.h
// -----------------------------------------------------------------------------
//
// The lines that open and close the private part of a key file, as RE2
// patterns: the armour of a PEM or OpenSSH private key ("-----BEGIN RSA
// PRIVATE KEY-----" ... "-----END RSA PRIVATE KEY-----", PGP's "PRIVATE KEY
// BLOCK" too) and the private lines of a PuTTY key file ("Private-Lines: 14"
// ... "Private-MAC: ..."). Both the whole-text key rules (redact.h) and the
// line-by-line ones (key_block_lines.h) are built of these, so that the two
// never disagree on where a key starts or ends.

#ifndef LUMORA_DOCTOR_SRC_REDACTION_KEY_ARMOUR_H_
#define LUMORA_DOCTOR_SRC_REDACTION_KEY_ARMOUR_H_

#include <string_view>

namespace lumora_doctor::redaction {

inline constexpr std::string_view kPrivateKeyBegin = "-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----";
inline constexpr std::string_view kPrivateKeyEnd = "-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----";
inline constexpr std::string_view kPuttyPrivateBegin = R"re(Private-Lines:[ \t]*[0-9]+[ \t]*)re";
inline constexpr std::string_view kPuttyPrivateEnd = "Private-(?:MAC|Hash):";

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_KEY_ARMOUR_H_
