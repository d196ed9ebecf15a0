#include "lumora-doctor/src/repair/tools/probe_policy.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace lumora_doctor::repair::tools {
namespace {

using platform::testing::TempDir;
using platform::testing::WriteScript;

// Only the tools the doctor checks, asked to describe themselves; every
// program whose name says nothing of what it does with its argument asks.
TEST(ProbePolicyTest, PlainProbesAreKnownToolsDescribingThemselves) {
  TempDir bin;
  TempDir elsewhere;
  const std::string bun = WriteScript(bin.path(), "bun", "exit 0\n");
  const std::string other_bun = WriteScript(elsewhere.path(), "bun", "exit 0\n");
  const char* saved = std::getenv("PATH");
  const std::string old_path = saved != nullptr ? saved : "";
  setenv("PATH", bin.path().c_str(), 1);
  struct Case {
    std::string command;
    std::vector<std::string> args;
    bool plain;
  } cases[] = {
      {"bun", {"--version"}, true},
      {"node", {"-v"}, true},
      {"npm", {"--help"}, true},
      {"codex", {"--version"}, true},
      {"lumora", {"-v"}, true},
      {"git", {"version"}, true},
      {bun, {"--version"}, true},  // the program the doctor's lookup finds
      // `version` is no flag where it is no subcommand of the tool's own.
      {"bun", {"version"}, false},
      {"node", {"version"}, false},
      {"npm", {"version"}, false},
      {"codex", {"version"}, false},
      // Programs the doctor does not check, whatever they are asked.
      {"rm", {"version"}, false},
      {"make", {"version"}, false},
      {"rbash", {"version"}, false},
      {"perl5.36.0", {"version"}, false},
      {"npx", {"version"}, false},
      {"bunx", {"--version"}, false},
      {"uvx", {"version"}, false},
      {"xargs", {"version"}, false},
      {"nohup", {"--version"}, false},
      {"strace", {"-v"}, false},
      {"tee", {"--help"}, false},
      {"touch", {"--version"}, false},
      {"crontab", {"-v"}, false},
      {"pkill", {"--help"}, false},
      {"env", {"-v"}, false},
      {"which", {"codex"}, false},
      // Only the one argument, as written, to the tool as the doctor names it.
      {"bun", {"--version", "x"}, false},
      {"bun", {}, false},
      {"bun", {"--VERSION"}, false},
      {"Bun", {"--version"}, false},
      {std::string("bun\0", 4), {"--version"}, false},
      {other_bun, {"--version"}, false},  // a file that merely bears the name
      {"./bun", {"--version"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainProbe(c.command, c.args), c.plain) << c.command;
  setenv("PATH", old_path.c_str(), 1);
}

TEST(ProbePolicyTest, CommandsThatCannotRunAsTheyReadAreRefused) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {std::string("bash\0 version", 13), {}, "io: the program name holds a control character"},
      {std::string("env\0", 4), {"-v"}, "io: the program name holds a control character"},
      {"bun\x1b[2K", {"--version"}, "io: the program name holds a control character"},
      {"bun\n", {"--version"}, "io: the program name holds a control character"},
      {"bun\xc2\x85", {"--version"}, "io: the program name holds a control character"},  // U+0085
      {"git", {"log", std::string("-1\0x", 4)}, "io: argument 2 holds a NUL character"},
      {"caf\xc3\xa9 tool", {"a\nb", "\t"}, ""},
  };
  for (const Case& c : cases) {
    platform::Status status = CheckProbeCommand(c.command, c.args);
    EXPECT_EQ(status.ok() ? std::string() : status.error().text(), c.error) << c.command;
  }
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
