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
//   core::Report report = Diagnose(flags, console, settings);
//   core::PrintReport(report, console);

#ifndef LUMORA_DOCTOR_SRC_DIAGNOSE_H_
#define LUMORA_DOCTOR_SRC_DIAGNOSE_H_

#include "lumora-doctor/src/core/console.h"
#include "lumora-doctor/src/core/probe_flags.h"
#include "lumora-doctor/src/core/report.h"
#include "lumora-doctor/src/diagnostics/settings.h"

namespace lumora_doctor {

// Never fails; keeps nothing between calls.
core::Report Diagnose(core::ProbeFlags flags, core::Console& console, const diagnostics::Settings& settings);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_DIAGNOSE_H_
