/*
 * Base64 encoding with the standard or URL-safe alphabet, and decoding of the standard alphabet.
 * Encode writes four characters per three bytes into a buffer prefilled with "=". Base64Decode
 * accumulates sextets, emits three bytes per group of four, and checks padding per group. Errors
 * name the offset of the offending input byte.
 */
#include "platform/text/base64.h"

#include <array>
#include <cstdint>

namespace platform::text {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its sextet value in the standard alphabet and everything else to -1. So the
// decoder accepts '+' and '/', but not '-' or '_'.
constexpr std::array<int8_t, 256> MakeReverse() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kReverse = MakeReverse();

std::string Encode(std::string_view bytes, std::string_view alphabet, bool padded) {
  // Written in place: media of many megabytes pass through here.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* dst = out.data();
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, dst += 4) {
    const uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    dst[0] = alphabet[v >> 18 & 63];
    dst[1] = alphabet[v >> 12 & 63];
    dst[2] = alphabet[v >> 6 & 63];
    dst[3] = alphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // For "Hi" the value is 0x486900, which gives 'S', 'G' and 'k', and the '=' already in place
    // ends "SGk=".
    const uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    dst[0] = alphabet[v >> 18 & 63];
    dst[1] = alphabet[v >> 12 & 63];
    if (rest == 2) dst[2] = alphabet[v >> 6 & 63];
    // Unpadded output drops the 3 - rest '=' characters: one byte leaves 2 characters, two bytes
    // leave 3.
    if (!padded) out.resize(out.size() - (3 - rest));
  }
  return out;
}

platform::Error Illegal(size_t offset) {
  return platform::Error("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return Encode(bytes, kAlphabet, /*padded=*/true); }

std::string Base64UrlEncode(std::string_view bytes) { return Encode(bytes, kUrlAlphabet, /*padded=*/false); }

platform::Result<std::string> Base64Decode(std::string_view text, bool padded) {
  std::string out;
  // Allows for an unpadded partial group at the end.
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;  // sextets in the current group
  int pad = 0;   // "=" seen in the current group
  size_t group_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') continue;
    // Remembers where the current group began; an unpadded tail that is too short is reported at
    // that offset.
    if (bits == 0 && pad == 0) group_start = i;
    if (c == '=') {
      // Padding is allowed only in the third or fourth place of the last group.
      if (!padded || bits < 2) return Illegal(i);
      ++pad;
      // At most 4 places per group: two sextets take at most two "=".
      if (bits + pad > 4) return Illegal(i);
      continue;
    }
    if (pad > 0) return Illegal(i);  // data after the padding
    const int8_t v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0) return Illegal(i);
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++bits == 4) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      bits = 0;
    }
  }
  if (bits == 0) return out;
  // One sextet cannot hold a byte. Padded text must complete its group: "SGk" fails at offset 3,
  // its length. Unpadded text is reported at group_start: "SGkhS" fails at 4.
  if (bits == 1 || (padded && bits + pad != 4) || (!padded && pad != 0))
    return Illegal(padded ? text.size() : group_start);
  // Two sextets hold 12 bits and make one byte (drop 4); three hold 18 bits and make two bytes
  // (drop 2).
  if (bits == 2) {
    out.push_back(static_cast<char>(acc >> 4));
  } else {
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return out;
}

}  // namespace platform::text
