/*
 * Encodes bytes five bits at a time, most significant first, into the lower-case base32hex
 * alphabet. Leftover bits are zero-filled into one final character; no "=" padding is added.
 */
#include "platform/text/base32hex.h"

#include <cstdint>

namespace platform::text {

std::string EncodeBase32Hex(std::string_view bytes) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 0x1F]);
    }
  }
  // For "f" (01100110): 01100 gives 'c', and the remaining 110 shifted to 11000 (24) gives 'o'.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

}  // namespace platform::text
