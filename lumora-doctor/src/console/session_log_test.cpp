/*
 * Checks the session log's pieces: the masking patterns at the edges of their lengths and word
 * boundaries, StripAnsi on complete, unfinished and non-CSI escapes, the file's name and modes,
 * how a Console's lines land in the file and share it with a later sink of the same second, and
 * the warning path.
 */
#include "lumora-doctor/src/console/session_log.h"

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "lumora-doctor/src/console/console.h"
#include "platform/testing/program.h"

namespace lumora_doctor::console {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

// A fixed instant, so the file name is predictable and two sinks built from it pick the same name.
std::chrono::system_clock::time_point Start() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
}

TEST(SessionLogTest, MasksAsTheLogPromises) {
  // Fifteen hex digits, one short of the key pattern's minimum; the cases add "f" to reach
  // sixteen, and masking stops at the first non-hex character.
  const std::string hex15 = "0123456789abcde";
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Bearer " + std::string(26, 'a'), "(redacted)"},
      {"Bearer " + std::string(19, 'a'), "Bearer " + std::string(19, 'a')},
      {"bEaReR\t" + std::string(20, 'x') + " tail", "(redacted) tail"},
      {"key lm-" + hex15, "key lm-" + hex15},
      {"key lm-" + hex15 + "f!zz", "key (redacted)!zz"},
      {"key lm-" + hex15 + "fzz", "key (redacted)zz"},
      {"sk-" + std::string(20, 'Z') + "_-9", "(redacted)"},
      {"sk-short", "sk-short"},
      {"OPENAI_API_KEY=sk-" + std::string(20, 'Z') + " lm-" + hex15 + "f", "OPENAI_API_KEY=(redacted) (redacted)"},
      // Inside a word the prefixes are part of an ordinary name.
      {"Unpacking python3-flask-sqlalchemy-documentation (3.1) ...",
       "Unpacking python3-flask-sqlalchemy-documentation (3.1) ..."},
      {"helm-" + hex15 + "0123", "helm-" + hex15 + "0123"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskLogSecrets(c.in), c.want) << c.in;
}

TEST(SessionLogTest, StripAnsi) {
  EXPECT_EQ(StripAnsi("\x1b[1;32m[PASS]\x1b[0m x"), "[PASS] x");
  EXPECT_EQ(StripAnsi("abc\x1b[1"), "abc");
  EXPECT_EQ(StripAnsi("a\x1bxb"), "a\x1bxb");
  // An OSC sequence is not CSI, so StripAnsi keeps it; ForLog makes it visible later.
  EXPECT_EQ(StripAnsi("a\x1b]0;t\x07"), "a\x1b]0;t\x07");
  EXPECT_EQ(StripAnsi("end\x1b"), "end\x1b");
}

TEST(SessionLogTest, FileNameAndModes) {
  TempDir tmp;
  // Two levels below the temporary folder, so missing parents must be created.
  std::string dir = tmp.Join("home/doctor-logs");
  std::ostringstream warnings;
  std::string path;
  auto log = CreateSessionLog(dir, Start(), warnings, &path);
  EXPECT_TRUE(warnings.str().empty());
  ASSERT_TRUE(log->has_file());
  EXPECT_EQ(path, dir + "/20231114-221320.log");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SessionLogTest, ConsoleLogsStrippedMaskedLinesAndRunsOfOneSecondShareAFile) {
  TempDir tmp;
  std::string path;
  std::ostringstream warnings;
  {
    auto log = CreateSessionLog(tmp.path(), Start(), warnings, &path);
    std::ostringstream out;
    Console console(out, *log, Styler(true));
    console.PrintAndLog(console.style().Paint("[PASS]", {kBold, kGreen}) + " id");
    console.PrintAndLog("");
    console.PrintAndLog("two\nlines Bearer " + std::string(30, 'k'));
    // The terminal keeps the bearer token: Console masks only known secrets and URL user
    // information, while the log's patterns catch it.
    EXPECT_EQ(out.str(), "\x1b[1;32m[PASS]\x1b[0m id\n\ntwo\nlines Bearer " + std::string(30, 'k') + "\n");
  }
  std::string second_path;
  // The first sink is destroyed and its file closed; a sink for the same second opens the same
  // path and appends.
  auto second = CreateSessionLog(tmp.path(), Start(), warnings, &second_path);
  EXPECT_EQ(second_path, path);
  second->LogLine("again");
  EXPECT_EQ(ReadFile(path), "[PASS] id\n\ntwo\nlines (redacted)\nagain\n");
}

TEST(SessionLogTest, WarnsAndContinuesWhenTheFolderCannotBeMade) {
  TempDir tmp;
  // A regular file where a folder must go makes MakeDirs fail, reported as "not a directory".
  std::string blocker = tmp.WriteFile("file", "x");
  std::ostringstream warnings;
  std::string path = "unchanged";
  auto log = CreateSessionLog(blocker + "/doctor-logs", Start(), warnings, &path);
  EXPECT_FALSE(log->has_file());
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(warnings.str(), "warning: could not create log dir " + blocker +
                                "/doctor-logs: not a directory \xe2\x80\x94 continuing without file log\n");
  log->LogLine("ignored");  // an empty sink is a no-op
}

}  // namespace
}  // namespace lumora_doctor::console
