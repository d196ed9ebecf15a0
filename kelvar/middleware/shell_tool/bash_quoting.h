// -----------------------------------------------------------------------------
// File: bash_quoting.h
// -----------------------------------------------------------------------------
//
// A command's text as bash reads it once its quoting is gone, for the
// command guard: quotes of every kind ('…', "…", $'…' with its escapes
// decoded, $"…") and backslash escapes are removed the way bash removes them,
// in context, while expansions ($x, ${x}, $(…), {a,b}) are left as written.
// The guard screens this form beside the text as written, so that quoting
// the shell throws away cannot hide a refused command.
//
// Example:
//
//   QuoteRemoved("r$''m -rf junk")         // "rm -rf junk"
//   QuoteRemoved("$'\\162m' x")             // "rm x"
//   QuoteRemoved("echo \"$'\"; s''udo x")   // "echo $'; sudo x"
//   DecodeAnsiC("\\x72m' rest", 0, &out)    // out "rm", returns 6
//
// The reading follows bash closely but is no parser: comments and
// here-document bodies are kept as written (they hold no quoting), and a
// `)` inside a case pattern within $(…) ends the substitution early. Pure
// functions; safe from any thread.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_BASH_QUOTING_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_BASH_QUOTING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvar::middleware::shell_tool {

// Decodes the body of an ANSI-C quote ($'…') that starts at `pos` of `text`
// (just after the opening quote) as bash does: \a \b \e \E \f \n \r \t \v
// \\ \' \" \?, \nnn (one to three octal digits), \xHH (one or two hex
// digits), \uHHHH and \UHHHHHHHH (as UTF-8), \cX (a control character); any
// other backslash stays with the byte after it. A NUL ends the text (bash
// drops the rest of the quote). Appends the result to `out` and returns the
// position after the closing quote (the end of `text` when there is none).
size_t DecodeAnsiC(std::string_view text, size_t pos, std::string* out);

// `command` after bash's quote removal (see the file comment).
std::string QuoteRemoved(std::string_view command);

// How ReadWithoutContext takes a backslash before an octal digit, or before
// x, u or U and a hexadecimal digit: as a number escape of an ANSI-C quote
// ($'\162' is "r"), or as a backslash that goes ("\162" is "162").
enum class NumberEscapes { kDropped, kDecoded };

// `command` read without context, for a command whose structure the other
// readings may misplace: every single and double quote goes, so does the $
// before one, and every backslash goes while the byte after it stays,
// except that two backslashes leave one (bash never drops both), a line
// feed after one goes too, and, with kDecoded, a number escape becomes its
// character. A stray quote thus cannot make the rest of the command look
// quoted.
//
//   ReadWithoutContext("echo \"$'\"\nr\\m x", NumberEscapes::kDropped)  // "echo \nrm x"
//   ReadWithoutContext("$'\162'm x", NumberEscapes::kDecoded)          // "rm x"
std::string ReadWithoutContext(std::string_view command, NumberEscapes numbers);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_BASH_QUOTING_H_
