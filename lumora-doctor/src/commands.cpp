#include "lumora-doctor/src/commands.h"

#include "lumora-doctor/src/diagnose.h"

namespace lumora_doctor {

platform::Status RunCheck(ProbeFlags flags, console::Console& console, const checks::Settings& settings) {
  report::PrintReport(Diagnose(flags, console, settings), console);
  return platform::OkStatus();
}

platform::Status RunWithoutRepair(ProbeFlags flags, console::Console& console,
                                  const checks::Settings& settings) {
  const console::Styler& style = console.style();
  report::Report report = Diagnose(flags, console, settings);
  report::PrintReport(report, console);
  if (report::AllRequiredPass(report.results)) {
    console.PrintAndLog(style.Paint("\nRequired checks pass. No automated repair is needed.", {console::kBold, console::kGreen}));
    return platform::OkStatus();
  }
  console.PrintAndLog(
      style.Paint("\nAutomated repair is not available in this build.", {console::kBold, console::kRed}) +
      " Fix the failing required checks by hand, following the remediation lines above.");
  return platform::Error("required checks fail and automated repair is not available");
}

}  // namespace lumora_doctor
