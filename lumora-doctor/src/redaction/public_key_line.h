// -----------------------------------------------------------------------------
// File: public_key_line.h
// -----------------------------------------------------------------------------
//
// Whether a line shows an OpenSSH public key: a ".pub" file, a line of
// authorized_keys or known_hosts, what `ssh-keygen -y` prints. An OpenSSH
// private key's body holds its public half as well, in the same base64 (an
// ed25519 key's 64 private bytes end in its public key), so a mask of the
// body's pieces must leave such lines alone: checking that a key and its
// ".pub" file belong together is ordinary work.
//
// Example:
//
//   IsPublicKeyLine("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMBm... dev@laptop");  // true

#ifndef LUMORA_DOCTOR_SRC_REDACTION_PUBLIC_KEY_LINE_H_
#define LUMORA_DOCTOR_SRC_REDACTION_PUBLIC_KEY_LINE_H_

#include <string_view>

namespace lumora_doctor::redaction {

// True when a word of `line` ("ssh-ed25519", "ecdsa-sha2-nistp256", ...)
// is followed, after blanks, by a base64 word whose bytes begin with that
// word as the key format writes its type (a 32-bit big-endian length, then
// the type): the form of every OpenSSH public key, whatever options, host
// names or comment stand around it.
bool IsPublicKeyLine(std::string_view line);

}  // namespace lumora_doctor::redaction

#endif  // LUMORA_DOCTOR_SRC_REDACTION_PUBLIC_KEY_LINE_H_
