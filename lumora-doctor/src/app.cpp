#include "lumora-doctor/src/app.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "lumora-doctor/src/cli.h"
#include "lumora-doctor/src/commands.h"
#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/interrupt_watch.h"
#include "lumora-doctor/src/probing/held_terminal.h"
#include "lumora-doctor/src/probing/scratch_folder.h"
#include "lumora-doctor/src/version.h"
#include "platform/cancel/context.h"

namespace lumora_doctor {
namespace {

// The start-up sequence and the mode: the exit status, or an error that ends
// the process with 1.
platform::Result<int> AsyncMain(int argc, const char* const* argv, checks::Settings settings,
                                InterruptWatch& interrupts) {
  std::optional<std::string> log_path = console::OpenSessionLog(std::cerr);
  // What a doctor killed outright (kill -9) left behind.
  probing::RemoveStaleScratchFolders();
  console::Console console(std::cout, console::ProcessSessionLog(), console::Styler(console::StylesWantedOnStdout()),
                           console::LiveProgressWanted());
  // Every child the doctor starts from here on ends with it, and so does
  // every scratch folder it makes.
  auto [stop, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  settings.limits.stop = stop;
  std::shared_ptr<probing::ScratchFolders> scratch_folders = std::make_shared<probing::ScratchFolders>();
  settings.limits.scratch_folders = scratch_folders;
  // The doctor itself never changes the terminal's modes: as they are now is
  // how the person left them, and how an interrupted doctor leaves them (its
  // own group in the foreground), whatever a command it lent the terminal
  // to did.
  std::optional<probing::HeldTerminal> terminal = probing::HeldTerminal::Take();
  InterruptWatch::Handling handling =
      interrupts.Handle([&console, &terminal, cancel = cancel, scratch_folders](int signo) {
        console.Interrupt(InterruptNote(signo));
        cancel();
        // Only now: a program still alive could write into them again.
        scratch_folders->RemoveAll();
        if (terminal) (void)terminal->Restore();
      });
  const console::Styler& style = console.style();
  console.PrintAndLog(style.Paint("Lumora Doctor", {console::kBold}) + " " +
                      style.Paint("v" + std::string(kDoctorVersion), {console::kDim}));
  if (log_path) console.PrintAndLog(style.Paint("session log:", {console::kDim}) + " " + *log_path);

  ParseOutcome parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.cli) return parsed.exit_code;
  if (parsed.cli->mode == Mode::kCheck) {
    platform::Status checked = RunCheck(parsed.cli->flags, console, settings);
    if (!checked.ok()) return checked.error();
    return 0;
  }
  return RunRepair(parsed.cli->flags, console, settings);
}

}  // namespace

int DoctorMain(int argc, const char* const* argv, const checks::Settings& settings) {
  InterruptWatch interrupts;  // before any other thread starts
  platform::Result<int> status = AsyncMain(argc, argv, settings, interrupts);
  std::cout.flush();
  if (!status.ok()) {
    std::cerr << "Error: " << status.error().text() << "\n";
    return 1;
  }
  return *status;
}

}  // namespace lumora_doctor
