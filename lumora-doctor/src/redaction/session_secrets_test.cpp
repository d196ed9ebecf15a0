#include "lumora-doctor/src/redaction/session_secrets.h"

#include <gtest/gtest.h>

namespace lumora_doctor::redaction {
namespace {

// The doctor's mask and minimum length; the forms a value takes are the
// platform matcher's to find.
TEST(SessionSecretsTest, MasksValuesOfAtLeastEightBytesAsRedacted) {
  platform::text::KnownSecrets secrets = MakeSessionSecrets();
  secrets.Add("c2VjcmV0LXRva2Vu");  // base64: no pattern mask sees it
  secrets.Add("short9ab");          // under the bearer mask's 20 characters
  secrets.Add("tiny");              // too short to mask without harming text
  EXPECT_EQ(secrets.Mask("auth c2VjcmV0LXRva2Vu and short9ab, short9abshort9ab, tiny"),
            "auth (redacted) and (redacted), (redacted)(redacted), tiny");
  EXPECT_EQ(secrets.Mask("{\"t\":\"\\u0073hort9ab\"}"), "{\"t\":\"(redacted)\"}");
  EXPECT_EQ(MakeSessionSecrets().Mask("unchanged"), "unchanged");
}

TEST(SessionSecretsTest, MasksUserInfoOfEveryUrl) {
  EXPECT_EQ(MaskUrlUserInfo("base_url=https://me:pw@gw.example/llm and http://x@h"),
            "base_url=https://<redacted>@gw.example/llm and http://<redacted>@h");
  EXPECT_EQ(MaskUrlUserInfo("mail me@example.com at https://gw/llm"), "mail me@example.com at https://gw/llm");
  // A password holding "@" or "#" is masked whole, not up to its first such
  // character.
  EXPECT_EQ(MaskUrlUserInfo("https://me:p@ss#1@gw.example/llm"), "https://<redacted>@gw.example/llm");
}

}  // namespace
}  // namespace lumora_doctor::redaction
