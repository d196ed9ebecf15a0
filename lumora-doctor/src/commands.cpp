#include "lumora-doctor/src/commands.h"

#include "lumora-doctor/src/diagnose.h"

namespace lumora_doctor {

platform::Status RunCheck(core::ProbeFlags flags, core::Console& console, const diagnostics::Settings& settings) {
  core::PrintReport(Diagnose(flags, console, settings), console);
  return platform::OkStatus();
}

platform::Status RunWithoutRepair(core::ProbeFlags flags, core::Console& console,
                                  const diagnostics::Settings& settings) {
  const core::Styler& style = console.style();
  core::Report report = Diagnose(flags, console, settings);
  core::PrintReport(report, console);
  if (core::AllRequiredPass(report.results)) {
    console.PrintAndLog(style.Paint("\nRequired checks pass. No automated repair is needed.", {core::kBold, core::kGreen}));
    return platform::OkStatus();
  }
  console.PrintAndLog(
      style.Paint("\nAutomated repair is not available in this build.", {core::kBold, core::kRed}) +
      " Fix the failing required checks by hand, following the remediation lines above.");
  return platform::Error("required checks fail and automated repair is not available");
}

}  // namespace lumora_doctor
