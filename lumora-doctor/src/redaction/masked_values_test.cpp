#include "lumora-doctor/src/redaction/masked_values.h"

#include <gtest/gtest.h>

#include "lumora-doctor/src/redaction/redact.h"

namespace lumora_doctor::redaction {
namespace {

using Values = std::vector<std::string>;

// The values come out of what the doctor's own rules masked, each whole,
// in order; text they left alone gives none.
TEST(MaskedValuesTest, ThePiecesTheMarksStandFor) {
  struct Case {
    const char* name;
    std::string original;
    FileKind kind;
    Values values;
  } cases[] = {
      {"pgpass line", "db:5432:*:app:pg s3cret", FileKind::kPgpass, {"pg s3cret"}},
      {"netrc line", "machine h login me password n3trc-pw", FileKind::kNetrc, {"n3trc-pw"}},
      {"two fields", R"({"api_key": "k-123456", "token": "t-abcdef"})", FileKind::kUnknown, {"k-123456", "t-abcdef"}},
      {"url user info", "registry=https://me:pa55@npm.example/", FileKind::kUnknown, {"me:pa55"}},
      {"github token", "ghp_0123456789abcdefghijABCD in it", FileKind::kUnknown, {"ghp_0123456789abcdefghijABCD"}},
      {"key body",
       "-----BEGIN RSA PRIVATE KEY-----\nMIIEab\ncd==\n-----END RSA PRIVATE KEY-----\n",
       FileKind::kUnknown,
       {"MIIEab\ncd=="}},
      {"nothing", "registry=https://registry.npmjs.org/", FileKind::kUnknown, {}},
      {"a mark the file itself holds", "password: <redacted>", FileKind::kUnknown, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskedValues(c.original, RedactCredentials(c.original, c.kind)), c.values) << c.name;
  // A blank the Bearer rule rewrote: the one piece that differs.
  EXPECT_EQ(MaskedValues("Authorization: Bearer\tabcdefgh12", "Authorization: Bearer <redacted>"),
            Values{"\tabcdefgh12"});
}

}  // namespace
}  // namespace lumora_doctor::redaction
