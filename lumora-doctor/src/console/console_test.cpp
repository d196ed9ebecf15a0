#include "lumora-doctor/src/console/console.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/program.h"

namespace lumora_doctor::console {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

struct Sink {
  Sink() : log(CreateSessionLog(dir.path(), std::chrono::system_clock::now(), warnings, &path)) {}
  TempDir dir;
  std::ostringstream warnings;
  std::string path;
  std::unique_ptr<SessionLog> log;
};

TEST(ConsoleTest, OutsideControlsAreShownNotObeyedOnTheTerminalAndInTheLog) {
  Sink sink;
  std::ostringstream out;
  {
    Console console(out, *sink.log, Styler(true));
    console.PrintAndLog(console.style().Paint("error:", {kRed}) + " \x1b]52;c;aGk=\x07\x1b[2J body\x07");
    console.Show("Proceed? \x1b]0;t\x07");
  }
  EXPECT_EQ(out.str(), "\x1b[31merror:\x1b[0m \\x1b]52;c;aGk=\\x07\\x1b[2J body\\x07\nProceed? \\x1b]0;t\\x07");
  // The log strips styles (an outside CSI sequence with them) and shows the rest.
  EXPECT_EQ(ReadFile(sink.path), "error: \\x1b]52;c;aGk=\\x07 body\\x07\n");
}

TEST(ConsoleTest, AnInterruptionKeepsTheStepLineEndsItAndSilencesTheRest) {
  Sink sink;
  std::ostringstream out;
  Console console(out, *sink.log, Styler(false), /*live_progress=*/true);
  Console::Step step = console.BeginStep("running diagnostics");
  console.Interrupt("interrupted by Ctrl-C");
  console.PrintAndLog("[PASS] late");
  console.Log("late");
  console.Show("late");
  Console::Step after = console.BeginStep("re-checking");
  // The ticker may have redrawn the line meanwhile; it is never erased.
  std::string shown = out.str();
  EXPECT_EQ(shown.rfind("\xe2\x80\xa6 running diagnostics (", 0), 0u) << shown;
  const std::string tail = "s)\ninterrupted by Ctrl-C\n";
  ASSERT_GT(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
  EXPECT_EQ(shown.find("late"), std::string::npos);
  EXPECT_EQ(ReadFile(sink.path), "step: running diagnostics\ninterrupted by Ctrl-C\n");
}

// Lines a writer holds back reach the terminal and the log before the note
// of an interruption, masked and guarded as printed lines are; lines it has
// since taken back are not shown twice.
TEST(ConsoleTest, AnInterruptionPrintsTheLinesHeldBackFirst) {
  for (const bool taken_back : {false, true}) {
    Sink sink;
    std::ostringstream out;
    Console console(out, *sink.log, Styler(false));
    console.AddSecret("s3cr3t-t0ken");
    console.PrintAndLog("    shown");
    console.HoldBack({"    first", "    token s3cr3t-t0ken \x07"});
    if (taken_back) {
      console.PrintAndLog("    first");
      console.HoldBack({});
    }
    console.Interrupt("interrupted by Ctrl-C");
    const std::string held = taken_back ? "    first\n" : "    first\n    token (redacted) \\x07\n";
    EXPECT_EQ(out.str(), "    shown\n" + held + "\ninterrupted by Ctrl-C\n");
    EXPECT_EQ(ReadFile(sink.path), "    shown\n" + held + "interrupted by Ctrl-C\n");
  }
}

}  // namespace
}  // namespace lumora_doctor::console
