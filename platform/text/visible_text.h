// -----------------------------------------------------------------------------
// File: visible_text.h
// -----------------------------------------------------------------------------
//
// Text that came from outside a program (a model's reply, a command it
// proposes, an installer's output, a platform's names and messages) may hold
// control characters and terminal escapes that would clear the screen, set
// the window title, write the clipboard, plant links or overwrite a line
// already shown. Before such text reaches a terminal or a log it is made
// visible: every control character becomes an escape the reader can see.
//
// Example:
//
//   MakeVisible("a\x1b]0;title\x07");          // "a\\x1b]0;title\\x07"
//   MakeVisibleKeepingLines("one\ntwo\x1b[2J");  // "one\ntwo\\x1b[2J"

#ifndef PLATFORM_TEXT_VISIBLE_TEXT_H_
#define PLATFORM_TEXT_VISIBLE_TEXT_H_

#include <string>
#include <string_view>

namespace platform::text {

// `text` with control characters (C0, DEL, C1) and bidirectional overrides
// written as escapes ("\n", "\x1b", "\u{202e}") and backslashes doubled;
// invalid UTF-8 becomes U+FFFD.
std::string MakeVisible(std::string_view text);

// The same for text of several lines: line feeds and tabs stay as they are,
// so the lines still read as lines, and backslashes stay single (the text is
// read, not decoded again); everything else is as MakeVisible.
std::string MakeVisibleKeepingLines(std::string_view text);

// The quick check MakeVisibleKeepingLines makes first: true when `text` is
// printable ASCII, line feeds and tabs only, which it returns unchanged. A
// writer that passes most of its text through asks here before it calls
// MakeVisibleKeepingLines; false means only that the general path must look.
bool IsPlainAsciiLines(std::string_view text);

}  // namespace platform::text

#endif  // PLATFORM_TEXT_VISIBLE_TEXT_H_
