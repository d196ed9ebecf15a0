// -----------------------------------------------------------------------------
// File: pkg_config.h
// -----------------------------------------------------------------------------
//
// The info check `pkg_manager_config_dump`: shows which registry bun and npm
// are configured to use (the two environment variables and ~/.bunfig.toml),
// with secrets masked: the session's known secrets (`secrets`) first, then
// the redaction rules, and only then is the file's text cut. It always
// passes.
//
// Example:
//
//   CheckResult r = DumpPkgManagerConfig(secrets);
//   // detail: "BUN_CONFIG_REGISTRY = (unset)\nnpm_config_registry = (unset)\n/home/u/.bunfig.toml (not present)"

#ifndef LUMORA_DOCTOR_SRC_CHECKS_PKG_CONFIG_H_
#define LUMORA_DOCTOR_SRC_CHECKS_PKG_CONFIG_H_

#include <string>

#include "lumora-doctor/src/report/check_result.h"
#include "platform/text/known_secrets.h"

namespace lumora_doctor::checks {

// A line naming a token or password (ASCII case ignored) becomes
// "KEY= <redacted>" (everything before its first "=") or "<redacted>"; any
// other line is returned unchanged.
std::string RedactConfigLine(const std::string& line);

report::CheckResult DumpPkgManagerConfig(const platform::text::KnownSecrets& secrets);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_PKG_CONFIG_H_
