// -----------------------------------------------------------------------------
// File: base64.h
// -----------------------------------------------------------------------------
//
// Base64 (RFC 4648): the standard alphabet (A-Z a-z 0-9 + /) as media travel
// inline in model requests and byte values in JSON, encoded with the closing
// "=" characters and decoded with or without them; and the URL-safe alphabet
// (- and _ for + and /) without padding, as OAuth's PKCE values use.
//
// Example:
//
//   std::string data = Base64Encode("Hi");           // "SGk="
//   auto raw = Base64Decode("SGk", /*padded=*/false); // "Hi"
//   Base64UrlEncode("\xff\xfe");                     // "__4"
//
// Pure functions; safe from any thread.

#ifndef PLATFORM_TEXT_BASE64_H_
#define PLATFORM_TEXT_BASE64_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::text {

// `bytes` in standard base64 with its closing "=" characters.
std::string Base64Encode(std::string_view bytes);

// `bytes` in the URL-safe alphabet, without "=" characters.
std::string Base64UrlEncode(std::string_view bytes);

// Decodes standard base64. With `padded` the text must end in the "="
// characters that complete its last group; without, it must hold none. Line
// feeds and carriage returns are skipped. Fails with "illegal base64 data at
// input byte N" (N: the 0-based offset of the first byte that does not fit).
platform::Result<std::string> Base64Decode(std::string_view text, bool padded);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_BASE64_H_
