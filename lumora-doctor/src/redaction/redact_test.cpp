#include "lumora-doctor/src/redaction/redact.h"

#include <gtest/gtest.h>

namespace lumora_doctor::redaction {
namespace {

TEST(RedactTest, Rules) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"url user info", "registry=https://me:s3cret@npm.example.com/", "registry=https://<redacted>@npm.example.com/"},
      {"bearer", "Authorization: Bearer abcdefgh", "Authorization: Bearer <redacted>"},
      {"bearer too short", "Bearer abcdefg", "Bearer abcdefg"},
      {"basic", "basic dXNlcjpwYXNz", "basic <redacted>"},
      {"authorization field", "authorization=Zm9vYmFyYmF6", "authorization=<redacted>"},
      {"json secret field", R"({"api_key": "abcd1234", "x": 1})", R"({"api_key": "<redacted>", "x": 1})"},
      {"suffix of a name", "mysecret=abcd", "mysecret=<redacted>"},
      {"lower-case token name", "mytoken=abcd", "mytoken=abcd"},
      {"env assignment", "NPM_AUTH_TOKEN=xyz123", "NPM_AUTH_TOKEN=<redacted>"},
      {"github token", "ghp_" + std::string(24, 'a'), "<redacted-gh-token>"},
      {"jwt", "eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2Q", "<redacted-jwt>"},
      {"email long", "mail johnathan@example.com now", "mail joh***@example.com now"},
      {"email short", "ab@example.org", "ab***@example.org"},
      // The first address's match ends inside the second one: no address
      // may survive a single call.
      {"email inside email", "john.doe@exampl.doe@example.com", "joh***@exa***@example.com"},
      {"mac user", "/Users/alice/.bun/bin", "/Users/<user>/.bun/bin"},
      {"linux user", "at /home/bob/x", "at /home/<user>/x"},
      {"windows user", "C:\\Users\\carol\\AppData", "C:\\Users\\<user>\\AppData"},
      {"nothing", "plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.in), c.want) << c.name;
}

TEST(RedactTest, UnsetAndEmpty) {
  EXPECT_EQ(RedactOrUnset(std::nullopt), "(unset)");
  EXPECT_EQ(RedactOrUnset(std::string()), "");
  EXPECT_EQ(RedactOrUnset(std::string("https://u:p@h/")), "https://<redacted>@h/");
}

}  // namespace
}  // namespace lumora_doctor::redaction
