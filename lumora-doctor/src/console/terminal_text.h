// -----------------------------------------------------------------------------
// File: terminal_text.h
// -----------------------------------------------------------------------------
//
// The last guard before the doctor's lines reach the terminal and the
// session log. Outside text (a gateway's body, a probed program's output, an
// installer's lines) is made visible where it enters a line; these writers
// make sure that nothing else slips through: on the terminal only the
// doctor's own style sequences, line feeds and tabs pass as they are, in the
// log (which holds no styles) only line feeds and tabs. Every other control
// character is written as an escape the reader can see. Text that is visible
// already passes unchanged, so applying a guard twice changes nothing.
//
// Example:
//
//   ForTerminal("\x1b[1m[PASS]\x1b[0m ok\x1b]0;title\x07");  // "\x1b[1m[PASS]\x1b[0m ok\\x1b]0;title\\x07"
//   ForLog("body\x1b]52;c;aGk=\x07\0");                      // "body\\x1b]52;c;aGk=\\x07\\x00"

#ifndef LUMORA_DOCTOR_SRC_CONSOLE_TERMINAL_TEXT_H_
#define LUMORA_DOCTOR_SRC_CONSOLE_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace lumora_doctor::console {

// `text` with its SGR sequences (ESC "[" digits and ";" only, then "m": what
// Styler::Paint writes), line feeds and tabs kept; every other control
// character made visible (platform::text::MakeVisibleKeepingLines).
std::string ForTerminal(std::string_view text);

// `text` with line feeds and tabs kept and every other control character made
// visible; for text already stripped of styles.
std::string ForLog(std::string_view text);

}  // namespace lumora_doctor::console

#endif  // LUMORA_DOCTOR_SRC_CONSOLE_TERMINAL_TEXT_H_
