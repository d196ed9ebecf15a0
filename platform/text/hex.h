// -----------------------------------------------------------------------------
// File: hex.h
// -----------------------------------------------------------------------------
//
// The value of one hexadecimal digit, for the decoders of percent escapes,
// JSON \u escapes and MAC addresses.
//
// Example:
//
//   int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
//   if (hi >= 0 && lo >= 0) out += static_cast<char>(hi * 16 + lo);

#ifndef PLATFORM_TEXT_HEX_H_
#define PLATFORM_TEXT_HEX_H_

namespace platform::text {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other byte.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform::text

#endif  // PLATFORM_TEXT_HEX_H_
