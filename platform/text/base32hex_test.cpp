/*
 * Checks base32hex encoding against known vectors and, on random 12-byte strings, that the order
 * of the encodings matches the unsigned byte order.
 */
#include "platform/text/base32hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace platform::text {
namespace {

TEST(Base32HexTest, EncodesKnownVectors) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "co"},
      {"fo", "cpng"},
      {"foo", "cpnmu"},
      {"foob", "cpnmuog"},
      {"fooba", "cpnmuoj1"},
      {"foobar", "cpnmuoj1e8"},
      {std::string("\x00\x01", 2), "000g"},
      // A 12-byte id in the common sortable-id layout and its well-known text.
      {std::string("\x4d\x88\xe1\x5b\x60\xf4\x86\xe4\x28\x41\x2d\xc9", 12), "9m4e2mr0ui3e8a215n4g"},
  };
  // Streaming the expected text names the failing case.
  for (const Case& c : cases) EXPECT_EQ(EncodeBase32Hex(c.in), c.want) << c.want;
}

TEST(Base32HexTest, EncodingsSortLikeTheBytes) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 2000; ++i) {
    std::string a(12, '\0');
    std::string b(12, '\0');
    for (char& c : a) c = static_cast<char>(byte(rng));
    // Share a random-length prefix so that late bytes decide the order too.
    b = a.substr(0, static_cast<size_t>(i % 12));
    while (b.size() < 12) b.push_back(static_cast<char>(byte(rng)));
    // Bytes are compared as unsigned, because the encoder reads them that way and plain char may
    // be signed.
    const bool bytes_less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
    EXPECT_EQ(bytes_less, EncodeBase32Hex(a) < EncodeBase32Hex(b));
  }
}

}  // namespace
}  // namespace platform::text
