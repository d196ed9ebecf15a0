// -----------------------------------------------------------------------------
// File: commands.h
// -----------------------------------------------------------------------------
//
// The two modes of lumora-doctor after start-up. `check` diagnoses once and
// prints the report. `run` diagnoses and prints the report too; automated
// repair is not part of this build, so when a required check fails it says
// so plainly and fails, and otherwise it reports that no repair is needed.
//
// Example:
//
//   platform::Status status = RunCheck(flags, console, settings);
//
// Both run on the caller's thread and print through `console` only.

#ifndef LUMORA_DOCTOR_SRC_COMMANDS_H_
#define LUMORA_DOCTOR_SRC_COMMANDS_H_

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/probe_flags.h"
#include "lumora-doctor/src/checks/settings.h"
#include "platform/result.h"

namespace lumora_doctor {

// Diagnoses and prints the report; always succeeds, whatever the results.
platform::Status RunCheck(ProbeFlags flags, console::Console& console, const checks::Settings& settings);

// Diagnoses and prints the report. Succeeds when no required or conditionally
// required check fails; otherwise prints that automated repair is not
// available and returns an error (exit status 1).
platform::Status RunWithoutRepair(ProbeFlags flags, console::Console& console,
                                  const checks::Settings& settings);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_COMMANDS_H_
