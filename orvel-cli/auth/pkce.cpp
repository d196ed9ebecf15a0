/*
 * Produces base64url random strings and the S256 PKCE challenge: the verifier's characters are
 * hashed with SHA-256, and the 32-byte digest is encoded to 43 characters.
 */
#include "orvel-cli/auth/pkce.h"

#include <openssl/sha.h>

#include "platform/text/base64.h"
#include "platform/text/ids.h"

namespace orvel::auth {

std::string RandomString(size_t bytes) { return platform::text::Base64UrlEncode(platform::text::RandomBytes(bytes)); }

std::string PkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return platform::text::Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace orvel::auth
