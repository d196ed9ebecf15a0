// -----------------------------------------------------------------------------
// File: pkce.h
// -----------------------------------------------------------------------------
//
// The random values of an OAuth sign-in with PKCE (RFC 7636, method S256):
// the state (32 random bytes) and the verifier (64 random bytes), written as
// base64url without padding, and the challenge derived from the verifier.
//
// Example:
//
//   std::string state = RandomString(32);      // 43 characters
//   std::string verifier = RandomString(64);   // 86 characters
//   std::string challenge = PkceChallenge(verifier);
//
// Thread-safe.

#ifndef ORVEL_CLI_AUTH_PKCE_H_
#define ORVEL_CLI_AUTH_PKCE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::auth {

// `bytes` bytes of the system's cryptographic random source, base64url.
std::string RandomString(size_t bytes);

// base64url (no padding) of the SHA-256 digest of `verifier`'s characters.
std::string PkceChallenge(std::string_view verifier);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_PKCE_H_
