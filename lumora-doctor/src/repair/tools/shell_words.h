// -----------------------------------------------------------------------------
// File: shell_words.h
// -----------------------------------------------------------------------------
//
// A command line read roughly as the POSIX shell that runs it reads it, as
// far as the doctor's checks of a proposed command need: where its words
// begin and end, and what a word is once the shell has taken its quoting
// away. Not a shell parser: no expansion beyond quote removal (and the
// escapes of bash's $'...' strings), and a backslash inside double quotes
// is kept as it is.
//
// Example:
//
//   ShellWords("cat 'my file' x|y");      // {"cat", "'my file'", "x|y"}
//   CommandWords("cat 'my file' x|y");    // {"cat", "my file", "x", "y"}
//   Unquoted("\"$HOME\"/.pgpass");         // "$HOME/.pgpass"

#ifndef LUMORA_DOCTOR_SRC_REPAIR_TOOLS_SHELL_WORDS_H_
#define LUMORA_DOCTOR_SRC_REPAIR_TOOLS_SHELL_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumora_doctor::repair::tools {

// `line` without its line continuations (a backslash right before a line
// break, LF or CRLF).
std::string JoinedLines(std::string_view line);

// What the shell makes of a word's quoting: quotes and escaping backslashes
// gone, the escapes of $'...' strings (\xHH, \NNN, \uHHHH, \n, \', ...)
// decoded.
std::string Unquoted(std::string_view word);

// The words of `line` as written (quotes kept): split at blanks, tabs and
// line feeds outside quotes.
std::vector<std::string> ShellWords(std::string_view line);

// The words of `line` as the programs it starts get them: line
// continuations joined, split at blanks outside quotes and at the shell's
// operators outside quotes (| ; & < > ( ) and `), each word Unquoted.
std::vector<std::string> CommandWords(std::string_view line);

}  // namespace lumora_doctor::repair::tools

#endif  // LUMORA_DOCTOR_SRC_REPAIR_TOOLS_SHELL_WORDS_H_
