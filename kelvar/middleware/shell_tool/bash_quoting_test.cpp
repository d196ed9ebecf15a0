#include "kelvar/middleware/shell_tool/bash_quoting.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvar/middleware/shell_tool/shell_words.h"

namespace kelvar::middleware::shell_tool {
namespace {

// What bash prints for `printf %s $'<body>'`, checked by hand against bash.
TEST(BashQuotingTest, AnsiCEscapesDecodeAsBashDoes) {
  struct Case {
    std::string body;  // between $' and the closing quote
    std::string want;
  };
  const Case cases[] = {
      {R"(\162m)", "rm"},
      {R"(\x72m)", "rm"},
      {R"(\x7)", "\x07"},
      {R"(\u0072\U0000006d)", "rm"},
      {R"(\u20ac)", "\xE2\x82\xAC"},
      {R"(\a\b\e\E\f\n\r\t\v)", "\a\b\x1b\x1b\f\n\r\t\v"},
      {R"(\\\'\"\?)", R"(\'"?)"},
      {R"(\cA\c?)", "\x01\x7f"},
      {R"(\1010)", "A0"},                // three octal digits at most
      {R"(\xg \u \z)", R"(\xg \u \z)"},  // no digits, unknown escape: kept
      {R"(a\0b\x41)", "a"},              // bash drops what follows a NUL
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::string text = c.body + "' after";
    EXPECT_EQ(DecodeAnsiC(text, 0, &out), c.body.size() + 1) << c.body;
    EXPECT_EQ(out, c.want) << c.body;
  }
  std::string out;
  EXPECT_EQ(DecodeAnsiC("open\\", 0, &out), 5u);  // no closing quote
  EXPECT_EQ(out, "open\\");
}

TEST(BashQuotingTest, QuotesGoInContextExpansionsStay) {
  struct Case {
    std::string command;
    std::string want;
  };
  const Case cases[] = {
      {"r$''m -rf junk", "rm -rf junk"},
      {R"(r$""m -rf junk)", "rm -rf junk"},
      {R"($'\162m' -rf junk)", "rm -rf junk"},
      {R"(k\ill 1)", "kill 1"},
      {"a\\\nb", "ab"},
      // In double quotes $' is text, and a backslash stays unless it
      // escapes $ ` " \ or a line feed.
      {R"(echo "$'"; r$''m x)", "echo $'; rm x"},
      {R"(echo "a\b\$c\"")", R"(echo a\b$c")"},
      // Substitutions open a new level of quoting, even inside quotes.
      {R"x(echo "$(echo 'a"b')" s''udo)x", R"x(echo $(echo a"b) sudo)x"},
      {R"(echo "`echo 'x"'`" s''udo)", "echo `echo x\"` sudo"},
      // Expansions are left as written.
      {"r${x}m {rm,} $HOME", "r${x}m {rm,} $HOME"},
      // Comments and here-document bodies hold no quoting: an apostrophe
      // there opens nothing.
      {"# it's\nr$''m x", "# it's\nrm x"},
      {"cat <<'E'\nit's\nE\nr$''m x", "cat <<E\nit's\nE\nrm x"},
      {"cat <<\"E\"O\nit's\nEO\nr$''m x", "cat <<EO\nit's\nEO\nrm x"},
      {"cat <<-E\n\tit's\n\tE\ns''udo x", "cat <<-E\n\tit's\n\tE\nsudo x"},
      {"cat <<< 'a' s''udo", "cat <<< a sudo"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteRemoved(c.command), c.want) << c.command;
}

// The reading without context decodes ANSI-C quotes too.
TEST(BashQuotingTest, WithoutQuotingTakesDollarQuotes) {
  EXPECT_EQ(WithoutQuoting("r$''m -rf x"), "rm -rf x");
  EXPECT_EQ(WithoutQuoting(R"(r$""m -rf x)"), "rm -rf x");
  EXPECT_EQ(WithoutQuoting(R"($'\x72\155' -rf x)"), "rm -rf x");
}

// The reading without context pairs nothing: a stray quote makes nothing
// after it quoted. Two backslashes leave one, as bash always does.
TEST(BashQuotingTest, ReadWithoutContextPairsNoQuotes) {
  struct Case {
    std::string command;
    std::string dropped;  // number escapes dropped
    std::string decoded;  // number escapes decoded
  };
  const std::vector<Case> cases = {
      {"echo \"$'\"\nr\\m x", "echo \nrm x", "echo \nrm x"},
      {"# $'\nr\"\"m x", "# \nrm x", "# \nrm x"},
      {"$'\\162'm $'\\x72'm $'\\u0072'm", "162m x72m u0072m", "rm rm rm"},
      {"chmod 7\\77 x", "chmod 777 x", "chmod 7? x"},
      {"k\\\\ill \\\\\\162", "k\\ill \\162", "k\\ill \\r"},
      {"r\\\nm $'\\0'x \\x \\", "rm 0x x ", "rm x x "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWithoutContext(c.command, NumberEscapes::kDropped), c.dropped) << c.command;
    EXPECT_EQ(ReadWithoutContext(c.command, NumberEscapes::kDecoded), c.decoded) << c.command;
  }
}

}  // namespace
}  // namespace kelvar::middleware::shell_tool
