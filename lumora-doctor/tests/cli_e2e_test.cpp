// End-to-end runs of the command line: help, version, usage errors, the `run`
// colours, and a product home where no log can be made.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora-doctor/testing/doctor_fixture.h"

namespace lumora_doctor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string Banner(const DoctorSandbox& box) {
  return "Lumora Doctor v0.3.1\nsession log: " + box.product_home() + "/doctor-logs/";
}

TEST(CliE2E, HelpAndVersionExitZeroAfterTheBannerAndLeaveALog) {
  DoctorSandbox box;
  auto help = box.Run({"--help"}, {}, "lumora-doctor");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.stdout_text, StartsWith(Banner(box)));
  EXPECT_THAT(help.stdout_text, HasSubstr("Diagnose and repair the Lumora runtime environment"));
  EXPECT_THAT(help.stdout_text, HasSubstr("Only run diagnostics, do not invoke the agent"));
  std::string log = box.SessionLogs();
  EXPECT_EQ(DoctorSandbox::Lines(log).size(), 2u) << log;  // the banner and the log line only

  auto version = box.Run({"-V"}, {}, "lumora-doctor");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(DoctorSandbox::Lines(version.stdout_text).back(), "lumora-doctor 0.3.1");

  // `help` answers as --help does; `help check` as `check --help` does.
  auto bare_help = box.Run({"help"}, {}, "lumora-doctor");
  EXPECT_EQ(bare_help.exit_code, 0);
  EXPECT_EQ(bare_help.stdout_text.substr(bare_help.stdout_text.find("Diagnose")),
            help.stdout_text.substr(help.stdout_text.find("Diagnose")));
  auto check_help = box.Run({"check", "--help"}, {}, "lumora-doctor");
  auto sub_help = box.Run({"help", "check"}, {}, "lumora-doctor");
  EXPECT_EQ(sub_help.exit_code, 0);
  EXPECT_THAT(sub_help.stdout_text, HasSubstr("Usage: lumora-doctor check [OPTIONS]"));
  EXPECT_EQ(sub_help.stdout_text.substr(sub_help.stdout_text.find("Only run")),
            check_help.stdout_text.substr(check_help.stdout_text.find("Only run")));
  EXPECT_THAT(sub_help.stdout_text, HasSubstr("--skip-codex"));
  EXPECT_THAT(sub_help.stdout_text, HasSubstr("Skip the spawn probe entirely (no real codex calls)"));
}

TEST(CliE2E, CommandLineErrorsExitTwo) {
  DoctorSandbox box;
  // The switches belong to the subcommands: a bare one is a misplaced switch.
  const std::vector<std::vector<std::string>> cases = {{"--skip-codex"},   {"--skip-spawn-probe"}, {"fix"},
                                                       {"check", "extra"}, {"check", "--bogus"},   {"check", "run"},
                                                       {"help", "fix"}};
  for (const auto& args : cases) {
    auto run = box.Run(args, {}, "lumora-doctor");
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_FALSE(run.stderr_text.empty()) << args[0];
    EXPECT_THAT(run.stdout_text, StartsWith(Banner(box)));
  }
  // The error names the word that is wrong.
  auto extra = box.Run({"help", "check", "extra"}, {}, "lumora-doctor");
  EXPECT_EQ(extra.exit_code, 2);
  EXPECT_THAT(extra.stderr_text, HasSubstr("'extra'"));
  EXPECT_THAT(extra.stderr_text, Not(HasSubstr("'check'")));
}

TEST(CliE2E, StylesOnlyWhenWantedAndNeverInTheLog) {
  DoctorSandbox box;
  box.WriteAuth(R"({"token":"   "})");
  auto run = box.Run({"check", "--skip-spawn-probe"}, {{"CLICOLOR_FORCE", "1"}});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.stdout_text, HasSubstr("\x1b[1;31m[FAIL]\x1b[0m auth_json_valid"));
  EXPECT_THAT(run.stdout_text, HasSubstr("\x1b[33;1mwarning:\x1b[0m auth.json has empty token\n"));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("\nwarning: auth.json has empty token\n"));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

TEST(CliE2E, UnwritableProductHomeWarnsAndRunsWithoutLog) {
  DoctorSandbox box;
  box.WriteHomeFile("blocker", "a file, not a folder");
  auto run = box.Run({"check", "--skip-spawn-probe"}, {{"LUMORA_HOME", box.home() + "/blocker/home"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.stderr_text, StartsWith("warning: could not create log dir " + box.home() +
                                          "/blocker/home/doctor-logs: not a directory"));
  EXPECT_THAT(run.stdout_text, StartsWith("Lumora Doctor v0.3.1\nwarning: read "));
  EXPECT_THAT(run.stdout_text, HasSubstr("Summary: "));
}

}  // namespace
}  // namespace lumora_doctor::testing
