// -----------------------------------------------------------------------------
// File: utf8_sequence.h
// -----------------------------------------------------------------------------
//
// Internal to platform_json: the UTF-8 validity rule of JSON text, shared by
// the writer, the parser's input repair and the raw scanner so that the three
// agree. A byte that does not start a valid sequence stands for one U+FFFD,
// so "\xE2\x82" (a truncated three-byte sequence) is two replacements, as
// the system's peers read it. The text helpers (platform/text/utf8.h) repair
// by another rule, one U+FFFD per maximal invalid subpart, for text that is
// shown rather than sent.
//
// Example:
//
//   size_t len = Utf8SequenceLength(p, end - p);
//   if (len == 0) { /* p[0] is invalid */ }

#ifndef PLATFORM_JSON_INTERNAL_UTF8_SEQUENCE_H_
#define PLATFORM_JSON_INTERNAL_UTF8_SEQUENCE_H_

#include <cstddef>

namespace platform::json::internal {

// The length (1 to 4) of the valid UTF-8 sequence that starts at p[0], or 0
// when p[0] does not start one (stray continuation byte, overlong form,
// surrogate, code point above U+10FFFF, or a sequence cut short). `n` is the
// number of readable bytes at `p` and must be at least 1.
inline size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xE0) return n >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F: overlong
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // ED A0..BF: surrogates
    return n >= 3 && p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // F0 80..8F: overlong
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // F4 90..: above U+10FFFF
    return n >= 4 && p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
  }
  return 0;
}

// The UTF-8 bytes of U+FFFD.
inline constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

}  // namespace platform::json::internal

#endif  // PLATFORM_JSON_INTERNAL_UTF8_SEQUENCE_H_
