// -----------------------------------------------------------------------------
// File: diagnose.h
// -----------------------------------------------------------------------------
//
// The diagnostics step that both modes share: read the sign-in data afresh
// (printing a "warning:" line when it cannot be read, and going on without
// it), compute the extra executable folders and run the engine.
//
// Example:
//
//   report::Report report = Diagnose(flags, console, settings);
//   report::PrintReport(report, console);

#ifndef LUMORA_DOCTOR_SRC_DIAGNOSE_H_
#define LUMORA_DOCTOR_SRC_DIAGNOSE_H_

#include "lumora-doctor/src/checks/settings.h"
#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/probe_flags.h"
#include "lumora-doctor/src/report/report.h"

namespace lumora_doctor {

// Never fails; keeps nothing between calls.
report::Report Diagnose(ProbeFlags flags, console::Console& console, const checks::Settings& settings);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_DIAGNOSE_H_
