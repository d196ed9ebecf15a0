// -----------------------------------------------------------------------------
// File: cli.h
// -----------------------------------------------------------------------------
//
// The command line of lumora-doctor:
//
//   lumora-doctor [run|check] [--skip-spawn-probe] [--skip-codex]
//   lumora-doctor -h|--help | -V|--version | help [SUBCOMMAND]
//
// The two switches belong to the subcommands ("lumora-doctor --skip-codex"
// is an error). No subcommand means `run` with both switches off. Help and
// version are answered on `out` (exit status 0); errors on `err` (exit
// status 2).
//
// Example:
//
//   ParseOutcome parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
//   if (!parsed.cli) return parsed.exit_code;
//   if (parsed.cli->mode == Mode::kCheck) ...

#ifndef LUMORA_DOCTOR_SRC_CLI_H_
#define LUMORA_DOCTOR_SRC_CLI_H_

#include <optional>
#include <ostream>

#include "lumora-doctor/src/probe_flags.h"

namespace lumora_doctor {

enum class Mode { kRun, kCheck };

struct Cli {
  Mode mode = Mode::kRun;
  ProbeFlags flags;
};

struct ParseOutcome {
  std::optional<Cli> cli;  // absent: the parser answered already; exit with `exit_code`
  int exit_code = 0;       // 0 after help or version, 2 after an error
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace lumora_doctor

#endif  // LUMORA_DOCTOR_SRC_CLI_H_
