#include "lumora-doctor/src/redaction/public_key_line.h"

#include <gtest/gtest.h>

#include "lumora-doctor/testing/credential_fixtures.h"

namespace lumora_doctor::redaction {
namespace {

TEST(PublicKeyLineTest, PublicKeysInTheirUsualPlacesAndLinesThatAreNone) {
  const std::string pub = lumora_doctor::testing::ReadCredentialFixture("id_ed25519.pub");
  const std::string blob = pub.substr(pub.find(' ') + 1, pub.rfind(' ') - pub.find(' ') - 1);
  const std::string rsa = lumora_doctor::testing::ReadCredentialFixture("id_rsa.pub");
  struct Case {
    std::string line;
    bool public_key;
  } cases[] = {
      {pub.substr(0, pub.size() - 1), true},
      {rsa.substr(0, rsa.size() - 1), true},
      {"ssh-ed25519 " + blob, true},
      {"command=\"/usr/bin/backup\",no-pty ssh-ed25519 " + blob + " backup@host", true},
      {"git.example.com,10.0.0.9 ssh-ed25519 " + blob, true},
      // A type that is not the blob's, a blob that is no base64, no blob.
      {"ssh-rsa " + blob, false},
      {"ssh-ed25519 AAAA-not-base64", false},
      {"ssh-ed25519", false},
      {blob, false},
      {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPublicKeyLine(c.line), c.public_key) << c.line;
}

}  // namespace
}  // namespace lumora_doctor::redaction
