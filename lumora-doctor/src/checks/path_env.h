// -----------------------------------------------------------------------------
// File: path_env.h
// -----------------------------------------------------------------------------
//
// The check `path_env_dump`: which of the known per-user tool folders exist on
// disk but are missing from PATH. It fails (conditionally required) only when
// ~/.bun/bin is among them, since bun-installed tools are then invisible to a
// shell; otherwise it passes as information.
//
// Example:
//
//   CheckResult r = CheckPathEnv();   // "PATH has 7 entries; all known extra dirs present"

#ifndef LUMORA_DOCTOR_SRC_CHECKS_PATH_ENV_H_
#define LUMORA_DOCTOR_SRC_CHECKS_PATH_ENV_H_

#include <string>

#include "lumora-doctor/src/report/check_result.h"

namespace lumora_doctor::checks {

// True when `a` and `b` name the same path component by component (a
// trailing or doubled "/" and "." pieces make no difference).
bool SamePathByComponents(const std::string& a, const std::string& b);

report::CheckResult CheckPathEnv();

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_PATH_ENV_H_
