// -----------------------------------------------------------------------------
// File: failure_report.h
// -----------------------------------------------------------------------------
//
// How orvel-cli tells a failed command, in one place for every command: the
// text after "Error: " starts with the error's code (errcode::CodeFirst),
// and a command stopped by Ctrl-C or SIGTERM is told as interrupted, without
// the usage page. Only what the stop left behind would otherwise show (a
// cancelled request reads "[NET_TIMEOUT] ... context canceled", which the
// guides read as "retry later").
//
// Example:
//
//   root->SetFailureView([&](const platform::Error& e) {
//     return ReportFailure(e, watch.signal() != 0, orvel::auth::ProcessOutputSecrets());
//   });
//
// Pure; thread-safe.

#ifndef ORVEL_CLI_COMMANDS_FAILURE_REPORT_H_
#define ORVEL_CLI_COMMANDS_FAILURE_REPORT_H_

#include "orvel-cli/auth/output_secrets.h"
#include "orvel-cli/command/command.h"
#include "platform/error.h"

namespace orvel::commands {

// [CMD_INTERRUPTED] "命令已中断：执行中收到中断信号 (Ctrl-C 或 SIGTERM)，未执行完毕".
platform::Error CommandInterrupted();

// What to print for `error` of a command. `interrupted`: a stop signal
// arrived while the command ran; its failure is then CommandInterrupted(),
// unless it already says it was interrupted (the sign-in's own
// [AUTH_LOGIN_INTERRUPTED]). Interrupts print no usage; every other failure
// does. The text is masked against `secrets` before its code is moved to
// the front, so no token is cut apart.
command::FailureReport ReportFailure(const platform::Error& error, bool interrupted,
                                     const orvel::auth::OutputSecrets& secrets);

}  // namespace orvel::commands

#endif  // ORVEL_CLI_COMMANDS_FAILURE_REPORT_H_
