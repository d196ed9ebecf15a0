/*
 * Tests how the product home and the sign-in file path are found, and how LoadStoredAuth reads
 * auth.json: a minimal file, the fallback of base_url to the built-in gateway, and the exact text
 * of each read and parse failure. The AuthFileTest fixture points LUMORA_HOME at a temporary
 * folder and writes auth.json there, so each LoadStoredAuth call reads the text the test has just
 * written. GatewayBase and IsValidHeaderValue are checked on their own.
 */
#include "lumora-doctor/src/host/auth.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/host/product_home.h"
#include "platform/testing/program.h"

namespace lumora_doctor::host {
namespace {

using platform::testing::TempDir;

// Points LUMORA_HOME at a fresh folder for the test's lifetime.
class AuthFileTest : public ::testing::Test {
 protected:
  // The third argument 1 overwrites any LUMORA_HOME the test process inherited, so no test here
  // reads the user's own auth.json.
  void SetUp() override { setenv("LUMORA_HOME", home_.path().c_str(), 1); }
  // Unset so the variable does not outlive the fixture and leak into tests that read the real
  // rules.
  void TearDown() override { unsetenv("LUMORA_HOME"); }
  // Every Write goes to the same auth.json, and the case loops below rely on each Write replacing
  // the text before it.
  void Write(const std::string& text) { home_.WriteFile("auth.json", text); }
  TempDir home_;
};

// A set LUMORA_HOME is used as written, trailing "/" included, and JoinPath then adds no second
// "/"; an empty value counts as unset and falls back to HOME joined with ".lumora".
TEST(ProductHomeTest, LumoraHomeRules) {
  setenv("LUMORA_HOME", "/x/y/", 1);
  EXPECT_EQ(LumoraHome(), "/x/y/");
  EXPECT_EQ(AuthJsonPath(), "/x/y/auth.json");
  // Set but empty: LumoraHome skips it just as if it were absent.
  setenv("LUMORA_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(LumoraHome(), "/home/someone/.lumora");
  // Unsetting gives the same fallback as the empty value above.
  unsetenv("LUMORA_HOME");
  EXPECT_EQ(AuthJsonPath(), "/home/someone/.lumora/auth.json");
}

// Only token is required: email stays empty, base_url falls back to the built-in gateway, and path
// records where the file was read from.
TEST_F(AuthFileTest, LoadsMinimalFileWithBuiltinGateway) {
  Write(R"({"token":"t"})");
  auto auth = LoadStoredAuth();
  ASSERT_TRUE(auth.ok()) << auth.error().text();
  EXPECT_EQ(auth->auth.token, "t");
  EXPECT_FALSE(auth->auth.email.has_value());
  EXPECT_EQ(auth->base_url, kBuiltinGatewayBaseUrl);
  EXPECT_EQ(auth->path, AuthJsonPath());

  // What the shared parser takes is taken: a lone surrogate reads as U+FFFD.
  Write(R"({"token":"t","email":"a\ud800"})");
  // The second Write replaced the first file, so this load sees the email field.
  auth = LoadStoredAuth();
  ASSERT_TRUE(auth.ok()) << auth.error().text();
  EXPECT_EQ(auth->auth.email, "a\xef\xbf\xbd");
}

// Whitespace-only and null base_url both fall back to the built-in gateway, a real value is kept
// as written (trailing "/" too), and unknown fields such as extra are ignored.
TEST_F(AuthFileTest, BaseUrlResolution) {
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {R"({"token":"t","base_url":"   "})", std::string(kBuiltinGatewayBaseUrl)},
      {R"({"token":"t","base_url":null})", std::string(kBuiltinGatewayBaseUrl)},
      {R"({"token":"t","base_url":"http://gw/llm/"})", "http://gw/llm/"},
      {R"({"token":"t","balance":"12.5","extra":{"x":1}})", std::string(kBuiltinGatewayBaseUrl)},
  };
  // Each case rewrites auth.json and loads it afresh; the JSON text labels any failing case.
  for (const Case& c : cases) {
    Write(c.json);
    auto auth = LoadStoredAuth();
    ASSERT_TRUE(auth.ok()) << c.json << ": " << auth.error().text();
    EXPECT_EQ(auth->base_url, c.want) << c.json;
  }
}

// A missing file is a read error quoting the system's text; a blank token is reported without the
// path; every other case is a parse error prefixed "parse PATH: ". Columns count from 1: in
// "{\"token\":\"t\"} x" the object takes 13 characters and the x sits at column 15.
TEST_F(AuthFileTest, Failures) {
  std::string path = AuthJsonPath();
  // Nothing has been written yet, so auth.json does not exist in the fresh folder.
  EXPECT_EQ(LoadStoredAuth().error().text(), "read " + path + ": no such file or directory");
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {R"({"token":"   "})", "auth.json has empty token"},
      {R"({"token":"t","balance":5})",
       "parse " + path + ": invalid type: integer, expected a string for field `balance`"},
      {R"({"email":"a@b.c"})", "parse " + path + ": missing field `token`"},
      {R"({"token":"a","token":"b"})", "parse " + path + ": duplicate field `token`"},
      {"{\"token\":\"t\"} x", "parse " + path + ": invalid JSON at line 1 column 15"},
      // A NUL byte ends nothing: it and what follows make the file unreadable.
      {std::string("{\"token\":\"t\"}\0{\"token\":\"u\"}", 27), "parse " + path + ": invalid JSON at line 1 column 14"},
      {std::string("{\"token\":\"t\",\n\"email\":\"a\0b\"}", 28),
       "parse " + path + ": invalid JSON at line 2 column 11"},
      {R"({"token":"t","x":1e400})", "parse " + path + ": invalid JSON at line 1 column 22"},
      {R"(["t"])", "parse " + path + ": invalid type: sequence, expected struct StoredAuth"},
  };
  for (const Case& c : cases) {
    Write(c.json);
    auto auth = LoadStoredAuth();
    // ASSERT stops at the first case that loads, so error() is never read from a successful
    // result.
    ASSERT_FALSE(auth.ok()) << c.json;
    EXPECT_EQ(auth.error().text(), c.want);
  }
}

// Invalid UTF-8 and an oversized file are both caught while reading, before any parsing, so they
// carry the "read" prefix.
TEST_F(AuthFileTest, InvalidUtf8AndOversizedFilesAreReadErrors) {
  Write("{\"token\":\"\xff\"}");
  EXPECT_EQ(LoadStoredAuth().error().text(), "read " + AuthJsonPath() + ": stream did not contain valid UTF-8");
  // A valid object followed by kMaxAuthJsonBytes spaces lands 13 bytes over the cap, whatever the
  // JSON inside.
  Write("{\"token\":\"t\"}" + std::string(kMaxAuthJsonBytes, ' '));
  EXPECT_EQ(LoadStoredAuth().error().text(), "read " + AuthJsonPath() + ": file is larger than 1048576 bytes");
}

// GatewayBase strips every trailing "/"; IsValidHeaderValue accepts a tab but refuses CR LF, NUL
// and DEL.
TEST(AuthHelpersTest, GatewayBaseAndHeaderValues) {
  EXPECT_EQ(GatewayBase("http://gw/llm///"), "http://gw/llm");
  EXPECT_EQ(GatewayBase("http://gw/llm"), "http://gw/llm");
  EXPECT_TRUE(IsValidHeaderValue("Bearer abc\tdef"));
  EXPECT_FALSE(IsValidHeaderValue("Bearer abc\r\nX-Evil: 1"));
  EXPECT_FALSE(IsValidHeaderValue(std::string("a\0b", 3)));
  EXPECT_FALSE(IsValidHeaderValue("a\x7f"));
}

}  // namespace
}  // namespace lumora_doctor::host
