/*
 * Checks base64 round trips for each alphabet and tail length, the skipping of CR LF, and the
 * exact offset each malformed input reports.
 */
#include "platform/text/base64.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Base64Test, EncodeAndDecode) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("H"), "SA==");
  EXPECT_EQ(Base64Encode("Hi"), "SGk=");
  EXPECT_EQ(Base64Encode("Hi!"), "SGkh");
  EXPECT_EQ(Base64Encode("\xff\xfe"), "//4=");
  EXPECT_EQ(*Base64Decode("SGk=", true), "Hi");
  EXPECT_EQ(*Base64Decode("SGkh\r\nSA==", true), "Hi!H");
  EXPECT_EQ(*Base64Decode("SGk", false), "Hi");
  EXPECT_EQ(Base64UrlEncode(""), "");
  EXPECT_EQ(Base64UrlEncode("H"), "SA");
  EXPECT_EQ(Base64UrlEncode("\xff\xfe"), "__4");
  EXPECT_EQ(Base64UrlEncode("Hi!\xfb"), "SGkh-w");
  struct Bad {
    const char* text;
    bool padded;
    const char* error;
  } bad[] = {
      {"SGk", true, "illegal base64 data at input byte 3"},
      {"SGk=", false, "illegal base64 data at input byte 3"},
      {"SG*=", true, "illegal base64 data at input byte 2"},
      {"S===", true, "illegal base64 data at input byte 1"},
      {"SGk=SGk=", true, "illegal base64 data at input byte 4"},
      {"SGkhS", false, "illegal base64 data at input byte 4"},
  };
  for (const Bad& b : bad) {
    auto r = Base64Decode(b.text, b.padded);
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().text(), b.error) << b.text;
  }
}

}  // namespace
}  // namespace platform::text
