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

TEST(OutputCutTest, CapOutput) {
  EXPECT_EQ(CapOutput(std::string(8192, 'a')), std::string(8192, 'a'));
  EXPECT_EQ(CapOutput(std::string(10000, 'a')), std::string(8192, 'a') + kCapMarker);
  std::string straddling = std::string(8191, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(CapOutput(straddling), std::string(8191, 'a') + kCapMarker);
}

}  // namespace
}  // namespace lumora_doctor::probing
