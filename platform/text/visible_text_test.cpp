#include "platform/text/visible_text.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(VisibleTextTest, ControlCharactersAndOverridesBecomeEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string visible;
    std::string keeping_lines;
  };
  const Case cases[] = {
      {"plain", "bun 1.4.5", "bun 1.4.5", "bun 1.4.5"},
      {"clipboard write", "\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07", "\\x1b]52;c;ZXZpbA==\\x07"},
      {"carriage return overwrites", "ok\rFAIL", "ok\\rFAIL", "ok\\rFAIL"},
      {"lines", "one\ntwo\tcol", "one\\ntwo\\tcol", "one\ntwo\tcol"},
      {"nul and del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
      {"c1 control", "a\u009bb", "a\\u{9b}b", "a\\u{9b}b"},
      {"bidi override", "a\u202eb", "a\\u{202e}b", "a\\u{202e}b"},
      {"backslash", "a\\x1b", "a\\\\x1b", "a\\x1b"},
      {"invalid utf-8", "a\xff", "a\uFFFD", "a\uFFFD"},
      {"unicode kept", "商户 é", "商户 é", "商户 é"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeVisible(c.in), c.visible) << c.name;
    EXPECT_EQ(MakeVisibleKeepingLines(c.in), c.keeping_lines) << c.name;
  }
}

// The quick check passes only what the general path keeps as it is: each
// byte it passes is put before an escape, which sends the text down the
// general path, and must come out unchanged.
TEST(VisibleTextTest, PlainCheckAgreesWithTheGeneralPath) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (IsPlainAsciiLines(byte)) {
      EXPECT_EQ(MakeVisibleKeepingLines(byte + "\x1b"), byte + "\\x1b") << b;
    }
  }
  EXPECT_TRUE(IsPlainAsciiLines("one\ntwo\tthree ~\\"));
  EXPECT_TRUE(IsPlainAsciiLines(""));
  for (const char* general : {"\r", "\x7f", "\x1b[2J", "é", "\xff"})
    EXPECT_FALSE(IsPlainAsciiLines(general)) << general;
}

}  // namespace
}  // namespace platform::text
