// -----------------------------------------------------------------------------
// File: credential_fixtures.h
// -----------------------------------------------------------------------------
//
// Credential files as people have them, and what real programs printed of
// them, kept verbatim in lumora-doctor/tests/fixtures/credential-files
// (capture.sh there made them): an ed25519 key in the OpenSSH format and an
// RSA key in PEM, also with CRLF line ends (both made by the real
// ssh-keygen and openssl, for the tests only), a .pgpass, a .netrc, an
// .npmrc, and an ordinary file beside them (hosts.txt: passwd-like lines
// and a log). NAME.out is what a command printed (the commands are listed
// in capture.sh): "tail-n3-ed25519", "cut-f5-pgpass", ...
//
// Example:
//
//   for (const CredentialHomeFile& file : kCredentialHome) WriteHomeFile(file.home_path,
//   ReadCredentialFixture(file.fixture)); std::string printed = ReadCredentialFixture("tail-n3-ed25519.out");
//
// For tests only; a target that includes this links
// lumora_doctor_credential_fixtures, which tells where the files are.

#ifndef LUMORA_DOCTOR_TESTING_CREDENTIAL_FIXTURES_H_
#define LUMORA_DOCTOR_TESTING_CREDENTIAL_FIXTURES_H_

#include <string>
#include <string_view>

#include "platform/testing/program.h"

namespace lumora_doctor::testing {

// A fixture file and where it lies in a home.
struct CredentialHomeFile {
  std::string_view fixture;
  std::string_view home_path;
};

inline constexpr CredentialHomeFile kCredentialHome[] = {
    {"id_ed25519", ".ssh/id_ed25519"},
    {"id_ed25519.pub", ".ssh/id_ed25519.pub"},
    {"id_rsa_crlf", ".ssh/id_rsa"},
    {"pgpass", ".pgpass"},
    {"netrc", ".netrc"},
    {"npmrc", ".npmrc"},
    {"hosts.txt", "notes/hosts.txt"},
};

inline std::string ReadCredentialFixture(const std::string& name) {
  return platform::testing::ReadFile(std::string(LT_CREDENTIAL_FIXTURES) + "/" + name);
}

}  // namespace lumora_doctor::testing

#endif  // LUMORA_DOCTOR_TESTING_CREDENTIAL_FIXTURES_H_
