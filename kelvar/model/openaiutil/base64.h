// -----------------------------------------------------------------------------
// File: base64.h
// -----------------------------------------------------------------------------
//
// Standard base64 (RFC 4648, alphabet A-Z a-z 0-9 + /) as media travel inline
// in model requests: encoding with the closing "=" characters, and decoding
// with or without them.
//
// Example:
//
//   std::string data = Base64Encode(bytes);          // "SGk="
//   auto raw = Base64Decode("SGk", /*padded=*/false); // "Hi"
//
// Pure functions; safe from any thread.

#ifndef KELVAR_MODEL_OPENAIUTIL_BASE64_H_
#define KELVAR_MODEL_OPENAIUTIL_BASE64_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kelvar::model::openaiutil {

// `bytes` in standard base64 with its closing "=" characters.
std::string Base64Encode(std::string_view bytes);

// Decodes standard base64. With `padded` the text must end in the "="
// characters that complete its last group; without, it must hold none. Line
// feeds and carriage returns are skipped. Fails with "illegal base64 data at
// input byte N" (N: the 0-based offset of the first byte that does not fit).
platform::Result<std::string> Base64Decode(std::string_view text, bool padded);

}  // namespace kelvar::model::openaiutil

#endif  // KELVAR_MODEL_OPENAIUTIL_BASE64_H_
