/*
 * Encodes bytes as unpadded URL-safe base64, which is used both for random strings and for the
 * PKCE challenge. RandomString encodes fresh random bytes. PkceChallenge hashes the verifier with
 * SHA-256 and encodes the 32-byte digest, so both results hold only letters, digits, "-" and "_".
 */
#include "orvel-cli/internal/auth/pkce.h"

#include <openssl/sha.h>

#include "platform/text/ids.h"

namespace orvel::internal::auth {

std::string Base64Url(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // This reserves the exact unpadded length, ceil(4n/3): 32 bytes give (128+2)/3 = 43 characters.
  out.reserve((data.size() * 4 + 2) / 3);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A tail of one byte yields two characters and a tail of two bytes yields three, with no "="
  // padding. For the byte 0x66, v is 0x660000, which gives indexes 25 and 32, so the output is
  // "Zg".
  if (data.size() - i == 1) {
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (data.size() - i == 2) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string RandomString(size_t bytes) { return Base64Url(platform::text::RandomBytes(bytes)); }

std::string PkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace orvel::internal::auth
