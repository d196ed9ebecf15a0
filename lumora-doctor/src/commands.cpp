/*
 * Connects the two modes to the diagnostics and repair code: RunCheck diagnoses once under a
 * console step and prints the report; RunRepair fills repair::LoopOptions from the console,
 * standard streams and limits and runs the self-healing loop.
 */
#include "lumora-doctor/src/commands.h"

#include <iostream>
#include <optional>

#include "lumora-doctor/src/diagnose.h"
#include "lumora-doctor/src/repair/self_heal_loop.h"

namespace lumora_doctor {

platform::Status RunCheck(ProbeFlags flags, console::Console& console, const checks::Settings& settings) {
  // Optional so it outlives the block: the Step's destructor erases the step line and joins its
  // ticker before the report is printed.
  std::optional<report::Report> report;
  {
    // A still screen for up to a minute (the codex probe) looks hung.
    console::Console::Step step = console.BeginStep("running diagnostics");
    report = Diagnose(flags, console, settings);
  }
  report::PrintReport(*report, console);
  return platform::OkStatus();
}

platform::Result<int> RunRepair(ProbeFlags flags, console::Console& console, const checks::Settings& settings) {
  repair::LoopOptions options;
  options.console = &console;
  options.diagnose = [&] { return Diagnose(flags, console, settings); };
  options.in = &std::cin;
  options.approval_out = &std::cout;
  options.before_question = console::DiscardPendingTerminalInput;
  options.stop = settings.limits.stop;
  options.tool_limits.install = settings.limits.approved_command;
  options.tool_limits.spawn = settings.limits.repair_probe;
  options.model_timeout = settings.limits.model_call;
  return repair::RunSelfHealLoop(options);
}

}  // namespace lumora_doctor
