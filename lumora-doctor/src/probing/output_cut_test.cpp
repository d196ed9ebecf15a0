#include "lumora-doctor/src/probing/output_cut.h"

#include <gtest/gtest.h>

namespace lumora_doctor::probing {
namespace {

const std::string kTailMarker = "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n";
const std::string kCapMarker = "\n\xe2\x80\xa6(truncated)\xe2\x80\xa6";

TEST(OutputCutTest, KeepTail) {
  EXPECT_EQ(KeepTail("abcd", 4), "abcd");
  EXPECT_EQ(KeepTail("abcde", 4), kTailMarker + "bcde");
  // "é" is two bytes; the cut at byte 1 falls inside it and moves forward.
  EXPECT_EQ(KeepTail("\xc3\xa9xyz", 4), kTailMarker + "xyz");
  std::string big(5000, 'e');
  EXPECT_EQ(KeepTail(big, 2000), kTailMarker + std::string(2000, 'e'));
}

TEST(OutputCutTest, CharacterStartFrom) {
  const struct {
    std::string text;
    size_t at;
    size_t want;
  } cases[] = {
      {"abc", 1, 1},
      {"a\xe2\x82\xac"
       "b",
       2, 4},  // inside a three-byte character
      {"a\xe2\x82\xac"
       "b",
       3, 4},
      {"a\xe2\x82\xac"
       "b",
       1, 1},  // at its first byte
      {"\xf0\x9f\x98\x80"
       "z",
       1, 4},        // inside a four-byte character
      {"ab", 9, 2},  // past the end
      {"\xe2\x82"
       "b",
       1, 1},  // a character broken after the cut
  };
  for (const auto& c : cases) EXPECT_EQ(CharacterStartFrom(c.text, c.at), c.want) << c.text << " at " << c.at;
}

TEST(OutputCutTest, CapOutput) {
  EXPECT_EQ(CapOutput(std::string(8192, 'a')), std::string(8192, 'a'));
  EXPECT_EQ(CapOutput(std::string(10000, 'a')), std::string(8192, 'a') + kCapMarker);
  // Built by appending: g++ 12 misreads a temporary's bounds here at -O1.
  std::string straddling(8191, 'a');
  straddling.append("\xc3\xa9").append("tail");
  std::string want(8191, 'a');
  want.append(kCapMarker);
  EXPECT_EQ(CapOutput(straddling), want);
}

TEST(OutputCutTest, LastLinesWithin) {
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"", 10, ""},
      {"one\ntwo\n", 10, "one\ntwo\n"},
      {"one\ntwo\nthree\n", 10, "two\nthree\n"},                            // line feeds count
      {"one\ntwo\nthree\n", 9, "three\n"},                                  // whole lines only
      {"one\ntwo\nthree", 9, "two\nthree"},                                 // the last line without its line feed
      {"first\n" + std::string(30, 'x') + "\n", 10, std::string(10, 'x')},  // a long last line: its start
      {"a\n\xc3\xa9\xc3\xa9\xc3\xa9\n", 4, "\xc3\xa9\xc3\xa9\xc3\xa9\n"},   // characters, not bytes
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},
      {"\n\n", 1, "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LastLinesWithin(c.text, c.max), c.want) << c.text << " within " << c.max;
}

}  // namespace
}  // namespace lumora_doctor::probing
