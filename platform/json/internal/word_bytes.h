// -----------------------------------------------------------------------------
// File: word_bytes.h
// -----------------------------------------------------------------------------
//
// Internal to platform_json: tests on eight bytes at once, for the loops of
// the writer, the parser's input check and the raw scanner that skip long
// runs of plain text a word at a time. Each test gives the high bit of every
// byte it marks; borrows only run upwards, so the lowest bit set marks the
// first such byte exactly (a byte above it may be marked in error).
//
// Example:
//
//   uint64_t w;
//   std::memcpy(&w, p, 8);  // on little-endian machines, p[0] is the lowest byte
//   if (uint64_t marks = AnyByteIs(w, '"') | AnyByteBelow(w, 0x20)) {
//     size_t first = std::countr_zero(marks) / 8;
//   }

#ifndef PLATFORM_JSON_INTERNAL_WORD_BYTES_H_
#define PLATFORM_JSON_INTERNAL_WORD_BYTES_H_

#include <cstdint>

namespace platform::json::internal {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes of `w` is below `n` (n <= 0x80).
constexpr uint64_t AnyByteBelow(uint64_t w, uint8_t n) { return (w - kOnes * n) & ~w & kHigh; }

// Non-zero when one of the eight bytes of `w` equals `b`.
constexpr uint64_t AnyByteIs(uint64_t w, uint8_t b) { return AnyByteBelow(w ^ (kOnes * b), 1); }

// Non-zero when one of the eight bytes of `w` is not ASCII.
constexpr uint64_t AnyByteHigh(uint64_t w) { return w & kHigh; }

}  // namespace platform::json::internal

#endif  // PLATFORM_JSON_INTERNAL_WORD_BYTES_H_
