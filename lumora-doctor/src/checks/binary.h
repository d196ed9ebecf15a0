// -----------------------------------------------------------------------------
// File: binary.h
// -----------------------------------------------------------------------------
//
// The optional checks of the five command-line tools the product needs (bun,
// node, codex, git and the product's own `lumora`): `{name}_binary` (can it be
// found) and `{name}_spawn_ok` (does it start and answer --version), plus,
// for a codex that is missing while bun is there, the codex install dry run.
//
// Example:
//
//   std::vector<CheckResult> rows = CheckBinaries(ExtraBinDirs(), settings.limits, secrets);
//   // bun_binary, bun_spawn_ok, node_binary, ..., lumora_spawn_ok
//
// The five rows run at once, each on a thread of its own, and their records
// come back in row order; each child is waited on for at most its limit and
// killed with its process group after it. What the tools print is masked
// with the session's known secrets (`secrets`) before it is cut for a row.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_BINARY_H_
#define LUMORA_DOCTOR_SRC_CHECKS_BINARY_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/report/check_result.h"
#include "platform/text/known_secrets.h"

namespace lumora_doctor::checks {

struct BinaryRow {
  std::string name;
  std::string install_hint;
};

// bun, node, codex, git, lumora with their install hints, in check order.
const std::vector<BinaryRow>& BinaryRows();

struct VersionProbe {
  std::string name;  // for the id and texts
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // on top of the doctor's environment
  std::string install_hint;
};

// `{name}_spawn_ok`: runs the probe for at most `limit` (killed at once when
// `stop` ends). Pass with the first
// line of its output (standard error when standard output is blank); fail on
// a time-out, a start failure or an unsuccessful exit (with the tail of its
// standard error and the install hint). The output is masked with `secrets`
// before the line or the tail is cut from it.
report::CheckResult ProbeBinaryVersion(const VersionProbe& probe, std::chrono::milliseconds limit,
                                       const platform::cancel::Context& stop,
                                       const platform::text::KnownSecrets& secrets);

// All rows' records in check order (10, or 11 with the codex install dry
// run right after `codex_spawn_ok`).
std::vector<report::CheckResult> CheckBinaries(const std::vector<std::string>& extra_dirs, const Limits& limits,
                                               const platform::text::KnownSecrets& secrets);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_BINARY_H_
