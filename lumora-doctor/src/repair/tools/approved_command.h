// -----------------------------------------------------------------------------
// File: approved_command.h
// -----------------------------------------------------------------------------
//
// Runs a command the person approved (an installer of run_install_cmd, a
// probe of check_spawn that had to be asked) while the person watches:
//
//   * a line "  running: COMMAND" first;
//   * everything the command prints, line by line as it comes, indented
//     under it, with secrets masked and control characters made visible;
//     each stream is masked as one text before it is split into lines (a
//     token split by a line break, or by the cut of a line longer than
//     4096 bytes, is still masked whole); a piece of a line that stays
//     unfinished for a moment (a question such as "Proceed? [y/N] ") is
//     shown at once, so a question is never hidden, unless the command
//     shows a file of a known format (`kind`) or prints credential files
//     whose secrets include words or a key's body (the masks hold them:
//     command_masks.h), whose masks need whole lines (their long values
//     are masked as the stream comes, as the token is): terminal, log and
//     model alike get those masks, and a
//     line that a key's body may go on from waits for the next (the
//     doctor interrupted meanwhile shows it before its note:
//     Console::HoldBack); a
//     private key's body, which spans lines, is one line "<redacted>"
//     under its first armour line, as the model gets it;
//   * an installer gets the terminal as a shell gives it a foreground job
//     (probing/terminal_handover.h): it can ask, it reads what is typed,
//     Ctrl-C reaches it, and nothing rewrites the line a question written
//     to /dev/tty stands on; the terminal comes back with the modes it had
//     (echo on again after a password prompt that was cut short);
//   * Ctrl-Z (or any stop) while it has the terminal: the doctor takes the
//     terminal back and ends the command with everything it started, as at
//     its limit; the person is never left facing a frozen command;
//   * when the limit passes, the doctor stops waiting: the command is asked
//     to end (SIGTERM) with everything it started and, 2 s later, killed
//     (SIGKILL); the terminal is the doctor's again, so nothing it left can
//     read a key meant for the doctor;
//   * a last line "  result: ..." with how it ended: exit status 0, failed
//     with exit status N, ended by signal N (NAME), did not finish within
//     the limit, stopped by Ctrl-Z (or by signal N (NAME)), or could not
//     start PROGRAM.
//
// Each line also goes to the session log (masked), but for pieces of a line
// shown early: the log gets the whole line once it is complete. One command
// adds at most its first and its last 512 KiB of lines to the log, with a
// line "    [N bytes of output left out of this log]" between them.
//
// Example:
//
//   ApprovedCommand command{"bash", {"-lc", line}, line, true, std::chrono::minutes(5), 4000};
//   auto run = RunApprovedCommand(command, &console, &masks, stop);
//   if (run.ok()) result["exit_code"] = run->exit_code ? json(*run->exit_code) : json(nullptr);
//
// Blocks the calling thread until the command has ended (or been ended).
// When `stop` ends meanwhile (the person interrupted the doctor), the
// command's group is killed at once from the thread that ended it.

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVED_COMMAND_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVED_COMMAND_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lumora-doctor/src/console/console.h"
#include "lumora-doctor/src/repair/tools/masks.h"
#include "platform/cancel/context.h"
#include "platform/result.h"

namespace lumora_doctor::repair::tools {

// The code of the failure of a command that did not finish within its limit.
inline constexpr const char* kTimedOutCode = "timeout";

// The failure of a command still running at `limit`: "timeout after Ns"
// (whole seconds), code kTimedOutCode.
platform::Error TimedOutError(std::chrono::milliseconds limit);

struct ApprovedCommand {
  std::string program;  // looked up on PATH when it holds no "/"
  std::vector<std::string> args;
  std::string shown;            // the command line as the person approved it (masked and made visible here)
  bool reads_terminal = false;  // an installer: the terminal while it runs; else /dev/null
  std::chrono::milliseconds limit{0};
  size_t tail = 0;  // bytes kept of the end of each stream
  // The formats whose rules mask all its output too: those of the
  // credential files it names that the doctor could not read (a .pgpass).
  redaction::FileKind kind = redaction::FileKind::kUnknown;
};

struct ApprovedRun {
  std::optional<int> exit_code;  // nullopt when a signal ended it, or it was stopped and ended
  // The last `tail` bytes of each stream as UTF-8 (invalid sequences
  // replaced), masked for the model before the cut, after
  // "…(truncated)…\n" when more came before them.
  std::string stdout_tail;
  std::string stderr_tail;
};

// Runs `command` as described above; `console` may be null (nothing shown),
// and so may `masks` (nothing masked beyond the console's own masks).
// Errors: "io: CAUSE" when it cannot be started; "timeout after Ns" (code
// kTimedOutCode) when it was still running at its limit.
platform::Result<ApprovedRun> RunApprovedCommand(const ApprovedCommand& command, console::Console* console,
                                                 const SecretMasks* masks, const platform::cancel::Context& stop);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_APPROVED_COMMAND_H_
