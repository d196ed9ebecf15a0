#include "lumora-doctor/src/app.h"

#include <iostream>
#include <string>

#include "lumora-doctor/src/cli.h"
#include "lumora-doctor/src/commands.h"
#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/version.h"

namespace lumora_doctor {
namespace {

// The start-up sequence and the mode; its error ends the process with 1.
// `*parser_exit` is set instead when the parser answered (help, version,
// error).
platform::Status AsyncMain(int argc, const char* const* argv, const checks::Settings& settings,
                           int* parser_exit) {
  std::optional<std::string> log_path = console::OpenSessionLog(std::cerr);
  console::Console console(std::cout, console::ProcessSessionLog(), console::Styler(console::StylesWantedOnStdout()));
  const console::Styler& style = console.style();
  console.PrintAndLog(style.Paint("Lumora Doctor", {console::kBold}) + " " +
                      style.Paint("v" + std::string(kDoctorVersion), {console::kDim}));
  if (log_path) console.PrintAndLog(style.Paint("session log:", {console::kDim}) + " " + *log_path);

  ParseOutcome parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.cli) {
    *parser_exit = parsed.exit_code;
    return platform::OkStatus();
  }
  if (parsed.cli->mode == Mode::kCheck) return RunCheck(parsed.cli->flags, console, settings);
  return RunWithoutRepair(parsed.cli->flags, console, settings);
}

}  // namespace

int DoctorMain(int argc, const char* const* argv, const checks::Settings& settings) {
  int parser_exit = -1;
  platform::Status status = AsyncMain(argc, argv, settings, &parser_exit);
  std::cout.flush();
  if (!status.ok()) {
    std::cerr << "Error: " << status.error().text() << "\n";
    return 1;
  }
  return parser_exit >= 0 ? parser_exit : 0;
}

}  // namespace lumora_doctor
