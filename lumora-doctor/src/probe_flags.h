// -----------------------------------------------------------------------------
// File: probe_flags.h
// -----------------------------------------------------------------------------
//
// The two switches of `run` and `check`, handed unchanged to every
// diagnostics run of the process.
//
// Example:
//
//   ProbeFlags flags{.skip_spawn_probe = false, .skip_codex = true};

#ifndef LUMORA_DOCTOR_SRC_PROBE_FLAGS_H_
#define LUMORA_DOCTOR_SRC_PROBE_FLAGS_H_

namespace lumora_doctor {

struct ProbeFlags {
  bool skip_spawn_probe = false;  // --skip-spawn-probe: no model listing, no codex call
  bool skip_codex = false;        // --skip-codex: list the models, but do not call codex
};

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_PROBE_FLAGS_H_
