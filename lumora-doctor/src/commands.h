// -----------------------------------------------------------------------------
// File: commands.h
// -----------------------------------------------------------------------------
//
// The two modes of lumora-doctor after start-up. `check` diagnoses once,
// shown as a step while it runs (console.h), and prints the report. `run`
// hands over to the self-healing loop, which may repair, re-check and
// decides the exit status itself.
//
// Example:
//
//   platform::Result<int> status = RunRepair(flags, console, settings);
//
// Both run on the caller's thread and print through `console` (the approval
// prompts of `run` read standard input and write standard output).

#ifndef LUMORA_DOCTOR_SRC_COMMANDS_H_
#define LUMORA_DOCTOR_SRC_COMMANDS_H_

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/probe_flags.h"
#include "platform/result.h"

namespace lumora_doctor {

// Diagnoses and prints the report; always succeeds, whatever the results.
platform::Status RunCheck(ProbeFlags flags, console::Console& console, const checks::Settings& settings);

// The self-healing loop: the exit status (0, 1 or 2), or an error (exit 1).
platform::Result<int> RunRepair(ProbeFlags flags, console::Console& console, const checks::Settings& settings);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_COMMANDS_H_
