// -----------------------------------------------------------------------------
// File: section.h
// -----------------------------------------------------------------------------
//
// The last stage of a diagnostics run: list the gateway's models, pick one,
// resolve codex and run one real codex call against the gateway with the
// user's sign-in data. It yields exactly one row: `spawn_probe` when it
// stopped at or before the listing (a flag, no sign-in data, an unsendable
// token, no usable models), else `spawn_probe_codex`.
//
// Example:
//
//   CheckResult row = RunSpawnProbeStage(auth, flags, settings.limits,
//                                        [&] { return ListGatewayModels(url, token, 10s); });
//
// Blocks the calling thread; children still running at their limit, or when
// the limits' stop context ends, are killed with their process group.

#ifndef LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_SECTION_H_
#define LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_SECTION_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/host/auth.h"
#include "lumora-doctor/src/probe_flags.h"
#include "lumora-doctor/src/report/check_result.h"
#include "platform/result.h"

namespace lumora_doctor::checks::spawn_probe {

using ModelListing = platform::Result<std::vector<std::string>>;

// `list_models` gives the gateway's model list for `auth` (ListGatewayModels);
// it is called at most once, and only when the stage gets that far, so a
// caller may have started the request early on another thread.
report::CheckResult RunSpawnProbeStage(const std::optional<host::LoadedAuth>& auth, ProbeFlags flags,
                                       const checks::Limits& limits, const std::function<ModelListing()>& list_models);

}  // namespace lumora_doctor::checks::spawn_probe

#endif  // LUMORA_DOCTOR_SRC_CHECKS_SPAWN_PROBE_SECTION_H_
