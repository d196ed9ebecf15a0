// -----------------------------------------------------------------------------
// File: run_all.h
// -----------------------------------------------------------------------------
//
// The diagnostics engine: one call runs every check in its fixed order and
// returns the report (records in that order): auth_json_exists,
// auth_json_valid, disk_space_lumora_home, auth_gateway_reachable,
// registry_reachable, pkg_manager_config_dump, path_env_dump, the tool rows
// (bun, node, codex [+ codex_install_dryrun], git, lumora) and the spawn-probe
// stage. No check can fail the run: every problem is that check's record.
//
// Example:
//
//   Report report = RunAll(auth, flags, ExtraBinDirs(), Settings{});
//
// Threads: the three network requests (gateway probe, registry probe, model
// listing), the tool rows and the spawn-probe stage do not depend on each
// other (the stage waits only for the model listing), so they run at once on
// threads of their own: the requests start first, the programs right after
// the local checks (which the programs could disturb) have run on the
// caller's thread. Records are still appended at their places in the order.
// Every thread is joined before RunAll returns. Nothing is printed.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_RUN_ALL_H_
#define LUMORA_DOCTOR_SRC_CHECKS_RUN_ALL_H_

#include <optional>
#include <string>
#include <vector>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/probe_flags.h"
#include "lumora-doctor/src/report/report.h"

namespace lumora_doctor::checks {

// `auth`: this run's sign-in data, absent when auth.json could not be read;
// `extra_dirs`: ExtraBinDirs() as computed for this run.
report::Report RunAll(const std::optional<host::LoadedAuth>& auth, ProbeFlags flags,
                      const std::vector<std::string>& extra_dirs, const Settings& settings);

}  // namespace lumora_doctor::checks

#endif  // LUMORA_DOCTOR_SRC_CHECKS_RUN_ALL_H_
