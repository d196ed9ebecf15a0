// -----------------------------------------------------------------------------
// File: diagnostic.h
// -----------------------------------------------------------------------------
//
// One-line diagnostics for failures that do not stop a command (revoking an
// old session, starting the device login, the callback server): the local
// date and time, a blank and the message, on standard error (std::cerr, so
// the line passes the program's output mask).
//
// Example:
//
//   LogDiagnostic("[auth] device login start failed, ...: " + err.text());
//   // 2026/05/01 12:00:00 [auth] device login start failed, ...
//
// Thread-safe: each line is written whole.

#ifndef ORVEL_CLI_AUTH_DIAGNOSTIC_H_
#define ORVEL_CLI_AUTH_DIAGNOSTIC_H_

#include <string_view>

namespace orvel::auth {

void LogDiagnostic(std::string_view message);

}  // namespace orvel::auth

#endif  // ORVEL_CLI_AUTH_DIAGNOSTIC_H_
