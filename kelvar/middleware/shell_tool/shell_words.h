// -----------------------------------------------------------------------------
// File: shell_words.h
// -----------------------------------------------------------------------------
//
// The words of a shell command as the command guard sees them: a light
// tokenizer (quotes, backslashes, comments, operators and here-documents,
// no expansion) and the helpers that decide whether a word names a path that
// climbs out of a directory or starts at the root.
//
// Example:
//
//   ShellPathTokens("cat <<EOF\n/etc/passwd\nEOF\nls 'a b'")   // {"cat", "ls", "a b"}
//   TrimShellPathToken("--target=/tmp/x,")                     // "/tmp/x"
//   IsPathTraversalToken("sub/../x")                           // true
//   WithoutQuoting("cat x | s''h")                             // "cat x | sh"
//
// Pure functions of their arguments; safe from any thread.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_WORDS_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelvar::middleware::shell_tool {

// The words of one line and the here-document delimiters it opens, in order.
struct LineTokens {
  std::vector<std::string> words;
  std::vector<std::string> heredoc_delimiters;
};

// Tokenises one line: white space (space, tab, CR, LF) separates; `#` at a
// word start ends the line; & ( ) ; | and < > separate and are dropped; <<
// and <<- make the next word a here-document delimiter instead of a word;
// backslashes escape one byte; quotes group and are removed.
LineTokens ShellLineTokens(std::string_view line);

// The words of the trimmed command, line by line, leaving out the bodies of
// here-documents (a body ends at the line that, trimmed, equals its
// delimiter exactly).
std::vector<std::string> ShellPathTokens(std::string_view command);

// `command` with its quoting taken away as the shell takes it: every single
// and double quote removed, the $ of $"…" with its quote, the body of every
// $'…' decoded (DecodeAnsiC, bash_quoting.h), and every backslash with the
// byte it escapes kept (a backslash before a line feed joins the lines, so
// both go). Unlike the shell it ignores context (quotes inside quotes,
// comments, here-documents): operators and white space stay where they are.
// For screening text the shell would run, e.g. "r''m -rf x", "k\ill 1" or
// "r$''m -rf x" as "rm -rf x" and "kill 1"; QuoteRemoved (bash_quoting.h)
// is the reading in context.
std::string WithoutQuoting(std::string_view command);

// True when `text` starts with a drive letter, a colon and a backslash.
bool StartsWithDrivePath(std::string_view text);

// `token` without trailing . , ; : ) ] } characters; then, for an option such
// as --dir=VALUE, only VALUE when it looks like a path that starts at a root
// or climbs (/, a drive, ../ or ..\).
std::string TrimShellPathToken(std::string_view token);

// The trimmed token climbs out of the directory it is used in: it starts
// with ../ or ..\ or contains /../ or \..\ (a bare .. does not count).
bool IsPathTraversalToken(std::string_view token);

// The trimmed token starts at the root or at a drive letter.
bool IsAbsoluteShellPath(std::string_view token);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_SHELL_WORDS_H_
