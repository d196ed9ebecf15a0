// -----------------------------------------------------------------------------
// File: auth_checks.h
// -----------------------------------------------------------------------------
//
// The two required checks of the sign-in file: `auth_json_exists` (is
// auth.json there) and `auth_json_valid` (could it be read as sign-in data).
//
// Example:
//
//   CheckResult exists = CheckAuthJsonExists();
//   CheckResult valid = CheckAuthJsonValid(exists, auth);   // auth: optional LoadedAuth

#ifndef LUMORA_DOCTOR_SRC_CHECKS_AUTH_CHECKS_H_
#define LUMORA_DOCTOR_SRC_CHECKS_AUTH_CHECKS_H_

#include <optional>

#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks {

// Pass "Found PATH" when AuthJsonPath() exists (any kind of object, links
// followed); else fail "Missing PATH" with the sign-in hint.
report::CheckResult CheckAuthJsonExists();

// Skip unless `previous` (this run's auth_json_exists) passed; fail when
// `auth` is absent; else pass with a preview of the token (at most its first
// 8 characters), the resolved base URL and the e-mail when stored.
report::CheckResult CheckAuthJsonValid(const report::CheckResult& previous,
                                       const std::optional<host::LoadedAuth>& auth);

// "(redacted)" for a token of 8 characters or fewer, else its first 8
// characters and "..(redacted)".
std::string TokenPreview(const std::string& token);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_AUTH_CHECKS_H_
