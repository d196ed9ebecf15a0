/*
 * Exercises the utf8.h helpers with gtest: white-space classification and trimming, validity
 * checks and U+FFFD repair, rune decoding and encoding, truncation by bytes and by characters,
 * NFC/NFD, case mapping and the incomplete-tail check. Most tests are tables of a Case struct fed
 * through one loop, and the streamed name or input tells which row failed. The tests share no
 * state, so they can run in any order.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(IsSpaceTest, MatchesTheUnicodeWhiteSpaceSet) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u2005',
                     U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    // The code point is streamed in hex, so a failure names the character and not just the loop.
    EXPECT_TRUE(IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Look-alikes that are not white space: separators below \t, zero-width
  // characters, the Mongolian vowel separator and the byte-order mark.
  for (char32_t c :
       {U'\0', U'\b', U'\x1C', U'\x1F', U'a', U'\u180E', U'\u200B', U'\u2060', U'\uFEFF', U'\u00AD', U'\u3001'}) {
    EXPECT_FALSE(IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TrimSpaceTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\u3000\u00A0name\u2028\u205F", "name"},
      {"\u0085x\u1680", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space stays
      {"\u00A0\xFF \u00A0", "\xFF"},       // an invalid byte is not space
      {" \xE3\x80", "\xE3\x80"},           // a cut-off U+3000 is not space either
      {"日本 ", "日本"},
  };
  for (const Case& c : cases) {
    // Each row checks both the view and the owned copy, so the two cannot drift apart.
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
    EXPECT_EQ(Trimmed(c.in), c.want) << c.in;
  }
}

TEST(TrimCharsTest, RemovesListedBytes) {
  EXPECT_EQ(TrimChars("//a/b//", "/"), "a/b");
  EXPECT_EQ(TrimChars("xyx", "xy"), "");
  EXPECT_EQ(TrimChars("abc", ""), "abc");
}

TEST(Utf8ValidityTest, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const std::string r = "\uFFFD";
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "hello", "hello"},
      {"all lengths", "a\u00E9\u20AC\U0001F600", "a\u00E9\u20AC\U0001F600"},
      {"literal replacement char", "\uFFFD", "\uFFFD"},
      {"lone continuation", "\x80", r},
      {"two continuations", "\x80\xBF", r + r},
      {"bytes never used", "\xC0\xC1\xF5\xFF", r + r + r + r},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"overlong four bytes", "\xF0\x80\x80\xAF", r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"truncated three-byte at end", "a\xE2\x82", "a" + r},
      {"truncated four-byte before ascii", "\xF0\x9F\x98z", r + "z"},
      {"truncated then lead", "\xE2\x82\xE2\x82\xAC", r + "\u20AC"},
      // The example of the Unicode standard (U+FFFD substitution of maximal
      // subparts).
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.want) << c.name;
    // Valid text comes back unchanged, so validity is inferred from equality; the literal U+FFFD
    // row keeps a real replacement character valid.
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.want) << c.name;
  }
}

TEST(DecodeRuneTest, StepsOverCharactersAndSingleInvalidBytes) {
  const std::string s = "a\u00E9\xE2\x82z\U0001F600";
  size_t pos = 0;
  EXPECT_EQ(DecodeRune(s, &pos), U'a');
  EXPECT_EQ(DecodeRune(s, &pos), U'\u00E9');
  EXPECT_EQ(pos, 3u);
  // Unlike ToValidUtf8, DecodeRune steps one byte per invalid byte, so "\xE2\x82" yields two
  // U+FFFD and moves pos from 3 to 5.
  EXPECT_EQ(DecodeRune(s, &pos), U'\uFFFD');
  EXPECT_EQ(DecodeRune(s, &pos), U'\uFFFD');
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(DecodeRune(s, &pos), U'z');
  EXPECT_EQ(DecodeRune(s, &pos), U'\U0001F600');
  EXPECT_EQ(pos, s.size());
  EXPECT_EQ(DecodeRune(s, &pos), U'\uFFFD');
  EXPECT_EQ(pos, s.size());
  // The six runes are a, é, the two invalid bytes, z and the emoji.
  EXPECT_EQ(RuneCount(s), 6u);
}

TEST(AppendRuneTest, EncodesAndRefusesNonCharacters) {
  std::string out;
  // U+FFFF and U+10FFFF encode normally; only 0xD800 and 0x110000 below become U+FFFD.
  for (char32_t c : {U'\x7F', U'\u07FF', U'\uFFFF', U'\U0010FFFF'}) AppendRune(&out, c);
  EXPECT_EQ(out, "\x7F\u07FF\uFFFF\U0010FFFF");
  out.clear();
  AppendRune(&out, 0xD800);
  AppendRune(&out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

TEST(TruncateTest, NeverSplitsACharacter) {
  const std::string s = "a\u00E9\u20AC\U0001F600z";  // 1 + 2 + 3 + 4 + 1 bytes
  // Character boundaries sit at 0, 1, 3, 6, 10 and 11, and each entry is the largest boundary not
  // above max. For example, max 9 gives 6 because the emoji occupies bytes 6 to 9.
  const size_t want[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
  for (size_t max = 0; max < std::size(want); ++max) {
    EXPECT_EQ(TruncateBytes(s, max).size(), want[max]) << "max " << max;
    EXPECT_TRUE(IsValidUtf8(TruncateBytes(s, max)));
  }
}

TEST(TruncateTest, InvalidBytesAreOneByteCharacters) {
  EXPECT_EQ(TruncateBytes("\x80\x80\x80\x80\x80", 2), "\x80\x80");
  // With a limit of 4 or 5, the euro sign starting at byte 3 does not fit whole, so the cut falls
  // after the two lone bytes, each counted as one character.
  EXPECT_EQ(TruncateBytes("a\xE2\x82\xE2\x82\xAC", 4), "a\xE2\x82");
  EXPECT_EQ(TruncateBytes("a\xE2\x82\xE2\x82\xAC", 5), "a\xE2\x82");
}

TEST(TruncateTest, ByCharacters) {
  const std::string s = "a\u00E9\U0001F600z";
  EXPECT_EQ(TruncateRunes(s, 0), "");
  EXPECT_EQ(TruncateRunes(s, 2), "a\u00E9");
  EXPECT_EQ(TruncateRunes(s, 3), "a\u00E9\U0001F600");
  EXPECT_EQ(TruncateRunes(s, 10), s);
  EXPECT_EQ(TruncateRunes("\xFF\xFFx", 2), "\xFF\xFF");
}

TEST(NormalizationTest, ComposesAndDecomposes) {
  struct Case {
    std::string composed;
    std::string decomposed;
  };
  const Case cases[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"caf\u00E9", "cafe\u0301"},
      {"\u00C5ngstr\u00F6m/\u00FC", "A\u030Angstro\u0308m/u\u0308"},
      {"\uD55C\uAE00", "\u1112\u1161\u11AB\u1100\u1173\u11AF"},  // Hangul syllables
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToNfd(c.composed), c.decomposed);
    EXPECT_EQ(ToNfc(c.decomposed), c.composed);
    EXPECT_EQ(ToNfc(c.composed), c.composed);
    EXPECT_EQ(ToNfd(c.decomposed), c.decomposed);
  }
  // A trailing invalid byte makes ToNfc return its input as is, so e + U+0301 is not composed.
  const std::string invalid = "e\u0301\xFF";
  EXPECT_EQ(ToNfc(invalid), invalid);
  // The explicit lengths keep the NUL and the "x", checking that normalisation covers the full
  // view and does not stop at NUL.
  EXPECT_EQ(ToNfd(std::string("\u00E9\0x", 4)), std::string("e\u0301\0x", 5));
}

TEST(AsciiTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("Content-Type \u00C9"), "content-type \u00C9");
  EXPECT_EQ(AsciiUpper("bearer \u00E9"), "BEARER \u00E9");
  EXPECT_TRUE(EqualFoldAscii("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualFoldAscii("\u00C9", "\u00E9"));
  EXPECT_FALSE(EqualFoldAscii("abc", "abcd"));
}

TEST(ToLowerTest, MapsEveryScriptAndReplacesInvalidBytes) {
  EXPECT_EQ(ToLower("Shop ÄLPHA"), "shop älpha");
  EXPECT_EQ(ToLower("ΣΑΣ"), "σασ");  // simple mapping: no final-sigma rule
  // The literal is split so that "B" is not read as a further hex digit of \xff.
  EXPECT_EQ(ToLower("A\xff"
                    "B"),
            "a\uFFFDb");
}

TEST(FirstNonEmptyTest, TrimsAndSkipsBlanks) {
  EXPECT_EQ(FirstNonEmpty({"", "  ", "\u00a0b ", "c"}), "b");
  EXPECT_EQ(FirstNonEmpty({" ", ""}), "");
  EXPECT_EQ(FirstNonEmpty({}), "");
}

TEST(Utf8Test, IncompleteTailIsTheStartOfAValidSequence) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string text;
    size_t tail;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0},
      {"a\xE2", 1},
      {"a\xE2\x82", 2},
      {euro, 0},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\xC3", 1},
      {"\x82", 0},
      {"\xFF", 0},
      {"\xC0", 0},
      {"\xE0\x80", 0},
      {"\xED\xA0", 0},
      {"\xF4\x90", 0},
      {"\xE0\xA0", 2},
  };
  // PrintToString shows raw bytes escaped in the failure message.
  for (const Case& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.text), c.tail) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace platform::text
