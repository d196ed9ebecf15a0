#include "lumora-doctor/src/console/terminal_text.h"

#include <gtest/gtest.h>

namespace lumora_doctor::console {
namespace {

using namespace std::string_literals;

TEST(TerminalTextTest, OnlyOurStylesLineFeedsAndTabsReachTheTerminal) {
  struct Case {
    std::string in;
    std::string terminal;
    std::string log;
  } cases[] = {
      {"\x1b[1;32m[PASS]\x1b[0m a\tb\nc", "\x1b[1;32m[PASS]\x1b[0m a\tb\nc", "\\x1b[1;32m[PASS]\\x1b[0m a\tb\nc"},
      // Clipboard write, title, clear screen, bell, NUL, carriage return.
      {"x\x1b]52;c;aGk=\x07\x1b]0;t\x1b\\\x1b[2J\0\ry"s, "x\\x1b]52;c;aGk=\\x07\\x1b]0;t\\x1b\\\\x1b[2J\\x00\\ry",
       "x\\x1b]52;c;aGk=\\x07\\x1b]0;t\\x1b\\\\x1b[2J\\x00\\ry"},
      // Not an SGR sequence: a letter other than "m", or cut off.
      {"\x1b[2Km \x1b[1", "\\x1b[2Km \\x1b[1", "\\x1b[2Km \\x1b[1"},
      {"bidi \xe2\x80\xae C1 \xc2\x9b", "bidi \\u{202e} C1 \\u{9b}", "bidi \\u{202e} C1 \\u{9b}"},
      // Text made visible before passes unchanged.
      {"\\x1b]0;t\\x07 C:\\dir", "\\x1b]0;t\\x07 C:\\dir", "\\x1b]0;t\\x07 C:\\dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForTerminal(c.in), c.terminal) << c.in;
    EXPECT_EQ(ForLog(c.in), c.log) << c.in;
    EXPECT_EQ(ForTerminal(ForTerminal(c.in)), c.terminal) << c.in;
  }
}

}  // namespace
}  // namespace lumora_doctor::console
