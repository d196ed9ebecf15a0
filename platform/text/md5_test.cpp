/*
 * Checks Md5 against fixed lowercase hex digests, including inputs at the block-padding lengths
 * and one that holds a NUL byte.
 */
#include "platform/text/md5.h"

#include <string>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so the 16-byte digest gives the
// 32-character form the cases hold.
std::string Hex(const std::array<unsigned char, 16>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

TEST(Md5Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The RFC 1321 suite, plus the lengths around the padding boundaries
  // (55 bytes fit one final block, 56 need two; 64 is a whole block).
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {std::string("1234567890123456789012345678901234567890") + "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  // The failure message gives the input's size, not its bytes, as some inputs are long or hold a
  // NUL.
  for (const Case& c : cases) EXPECT_EQ(Hex(Md5(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
}

}  // namespace
}  // namespace platform::text
