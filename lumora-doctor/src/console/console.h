// -----------------------------------------------------------------------------
// File: console.h
// -----------------------------------------------------------------------------
//
// How the doctor prints its own lines (print_and_log): each line goes to
// standard output with its styles and, stripped of them and masked, into the
// session log. Lines that other code writes straight to a stream (the
// command-line parser's output, the log's own warnings, approval prompts) do
// not reach the log.
//
// Example:
//
//   Console console(std::cout, ProcessSessionLog(), Styler(StylesWantedOnStdout()));
//   console.PrintAndLog(console.style().Paint("Lumora Doctor", {kBold}) + " v0.3.1");
//
// A Console is used from one thread at a time; it does not own the stream or
// the log.

#ifndef LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_
#define LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_

#include <ostream>
#include <string_view>

#include "lumora-doctor/src/console/session_log.h"
#include "lumora-doctor/src/console/style.h"
#include "lumora-doctor/src/redaction/known_secrets.h"

namespace lumora_doctor::console {

class Console {
 public:
  Console(std::ostream& out, SessionLog& log, Styler style) : out_(out), log_(log), style_(style) {}

  const Styler& style() const { return style_; }

  // Writes `line` (which may hold styles and embedded "\n") and "\n" to the
  // output, flushes, then logs StripAnsi(line). Known secrets and the user
  // information of URLs are masked in both. Output errors are the stream's;
  // nothing is reported.
  void PrintAndLog(std::string_view line);

  // A value never to be shown from now on (the sign-in token).
  void AddSecret(std::string_view value) { secrets_.Add(value); }

 private:
  std::ostream& out_;
  SessionLog& log_;
  Styler style_;
  redaction::KnownSecrets secrets_;
};

}  // namespace lumora_doctor::console

#endif  // LUMORA_DOCTOR_SRC_CONSOLE_CONSOLE_H_
