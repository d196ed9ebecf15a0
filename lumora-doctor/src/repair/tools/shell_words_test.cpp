#include "lumora-doctor/src/repair/tools/shell_words.h"

#include <gtest/gtest.h>

namespace lumora_doctor::repair::tools {
namespace {

TEST(ShellWordsTest, WordsAsWrittenAndAsTheProgramsGetThem) {
  struct Case {
    std::string line;
    std::vector<std::string> written;  // ShellWords
    std::vector<std::string> given;    // CommandWords
  } cases[] = {
      {"cat ~/.pgpass", {"cat", "~/.pgpass"}, {"cat", "~/.pgpass"}},
      {"  head\t-n 5  ", {"head", "-n", "5"}, {"head", "-n", "5"}},
      {"cat 'my file' \"$HOME\"/x", {"cat", "'my file'", "\"$HOME\"/x"}, {"cat", "my file", "$HOME/x"}},
      {"cat a|head -1;ls>out", {"cat", "a|head", "-1;ls>out"}, {"cat", "a", "head", "-1", "ls", "out"}},
      {"cat 'a|b' \"c;d\"", {"cat", "'a|b'", "\"c;d\""}, {"cat", "a|b", "c;d"}},
      {"x $(cat ~/.netrc) `id`", {"x", "$(cat", "~/.netrc)", "`id`"}, {"x", "$", "cat", "~/.netrc", "id"}},
      {"cat \\\n~/.pgpass", {"cat", "\\\n~/.pgpass"}, {"cat", "~/.pgpass"}},
      {"echo $'\\x41b'", {"echo", "$'\\x41b'"}, {"echo", "Ab"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShellWords(c.line), c.written) << c.line;
    EXPECT_EQ(CommandWords(c.line), c.given) << c.line;
  }
  EXPECT_EQ(JoinedLines("a\\\r\nb\\\nc\\"), "abc\\");
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
