// -----------------------------------------------------------------------------
// File: utf8_sequence.h
// -----------------------------------------------------------------------------
//
// What counts as well-formed UTF-8, for every reader and writer of text:
// the JSON writer, parser and raw scanner and the decoding helpers of
// utf8.h all ask ScanUtf8Sequence. A sequence is refused when it starts with
// a stray continuation byte, is an overlong form, encodes a surrogate or a
// code point above U+10FFFF, or is cut short.
//
// Callers differ only in how many U+FFFD stand for a refused sequence: the
// JSON code replaces each byte that does not start a valid sequence (so
// "\xE2\x82" is two replacements, as the system's peers read it), the
// decoding helpers the maximal subpart (one replacement).
//
// Example:
//
//   size_t len = Utf8SequenceLength(p, end - p);
//   if (len == 0) { /* p[0] is invalid */ }

#ifndef PLATFORM_TEXT_UTF8_SEQUENCE_H_
#define PLATFORM_TEXT_UTF8_SEQUENCE_H_

#include <cstddef>

namespace platform::text {

// How far the sequence that starts at p[0] is well formed.
struct Utf8Scan {
  // The whole sequence when `complete`; otherwise its maximal subpart: the
  // lead byte and the continuation bytes still acceptable before it broke
  // off (at least 1).
  size_t length;
  bool complete;
};

// Scans the sequence that starts at p[0]. `n` is the number of readable
// bytes at `p` and must be at least 1. The accepted range of the second byte
// depends on the lead byte: it is what rules out overlong forms, surrogates
// and code points above U+10FFFF.
inline Utf8Scan ScanUtf8Sequence(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // E0 80..9F: overlong
    if (c == 0xED) hi = 0x9F;  // ED A0..BF: surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;  // F0 80..8F: overlong
    if (c == 0xF4) hi = 0x8F;  // F4 90..: above U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t i = 1; i <= need; ++i) {
    if (i >= n || p[i] < lo || p[i] > hi) return {i, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

// The length (1 to 4) of the valid sequence that starts at p[0], or 0 when
// p[0] does not start one. `n` as for ScanUtf8Sequence.
inline size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
  const Utf8Scan scan = ScanUtf8Sequence(p, n);
  return scan.complete ? scan.length : 0;
}

// The UTF-8 bytes of U+FFFD.
inline constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

}  // namespace platform::text

#endif  // PLATFORM_TEXT_UTF8_SEQUENCE_H_
