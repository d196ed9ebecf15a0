// -----------------------------------------------------------------------------
// File: base32hex.h
// -----------------------------------------------------------------------------
//
// Lower-case base32hex (RFC 4648 "extended hex" alphabet
// "0123456789abcdefghijklmnopqrstuv") without padding. Because the alphabet is
// in ascending ASCII order and bits are taken most significant first, the
// encodings of byte strings of equal length sort like the byte strings.
//
// Example:
//
//   EncodeBase32Hex(std::string("\x00\x01", 2))  // "000g"

#ifndef PLATFORM_TEXT_BASE32HEX_H_
#define PLATFORM_TEXT_BASE32HEX_H_

#include <string>
#include <string_view>

namespace platform::text {

// The encoding of `bytes`: ceil(8 * size / 5) characters, the last one padded
// with zero bits. Never fails.
std::string EncodeBase32Hex(std::string_view bytes);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_BASE32HEX_H_
