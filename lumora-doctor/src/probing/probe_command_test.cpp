/*
 * Tests RunProbe on real shell commands. A million-byte stream must come back as its first
 * kProbeHeadBytes and last kProbeTailBytes, with a marker between them that gives the number of
 * bytes cut. Short output on stdout and stderr must come back whole. Ending the stop context must
 * kill the probe's whole process group right away, even under an hour-long limit.
 */
#include "lumora-doctor/src/probing/probe_command.h"

#include <sys/types.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lumora-doctor/testing/fake_programs.h"
#include "platform/testing/program.h"

namespace lumora_doctor::probing {
namespace {

TEST(ProbeCommandTest, KeepsTheStartAndTheEndOfALongStreamAndNamesTheCut) {
  ProbeCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", "printf start; head -c 1000000 /dev/zero | tr '\\0' a; printf end"};
  ProbeRun run = RunProbe(command, std::chrono::seconds(60));
  ASSERT_EQ(run.end, ProbeEnd::kExited);
  const size_t kept = kProbeHeadBytes + kProbeTailBytes;
  // The shell writes 5 + 1000000 + 3 = 1000008 bytes, so the marker gives 1000008 minus the kept
  // bytes as the number cut.
  const std::string marker = "\n\xe2\x80\xa6(" + std::to_string(1000008 - kept) + " bytes cut)\xe2\x80\xa6\n";
  EXPECT_EQ(run.stdout_text.size(), kept + marker.size());
  EXPECT_EQ(run.stdout_text.substr(0, 6), "starta");
  // The marker begins right after the kept head, before the tail.
  EXPECT_EQ(run.stdout_text.substr(kProbeHeadBytes, marker.size()), marker);
  EXPECT_EQ(run.stdout_text.substr(run.stdout_text.size() - 4), "aend");

  command.args = {"-c", "echo hi; echo err >&2"};
  ProbeRun small = RunProbe(command, std::chrono::seconds(60));
  EXPECT_EQ(small.stdout_text, "hi\n");
  EXPECT_EQ(small.stderr_text, "err\n");
}

// The person interrupting the doctor ends the stop context: the probe and
// what it started are gone when the cancel call returns, long before the
// probe's own limit.
TEST(ProbeCommandTest, EndingTheStopContextKillsTheProbeWithItsGroupAtOnce) {
  platform::testing::TempDir dir;
  const std::string pidfile = dir.Join("grandchild.pid");
  auto [stop, cancel] = platform::cancel::WithCancel(platform::cancel::Background());
  ProbeCommand command;
  command.program = "/bin/sh";
  // The pid goes to a .tmp file and is renamed into place, so the reader never sees half a pid.
  // The trailing wait keeps the shell alive with its background sleep.
  command.args = {"-c", "sleep 300 & echo $! > " + pidfile + ".tmp; mv " + pidfile + ".tmp " + pidfile + "; wait"};
  command.stop = stop;
  std::future<ProbeRun> run = std::async(std::launch::async, [&] { return RunProbe(command, std::chrono::hours(1)); });
  pid_t grandchild = 0;
  // Polls until the pid can be read, or until the probe has already ended.
  while (grandchild == 0 && run.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
    std::ifstream(pidfile) >> grandchild;  // written whole by the rename
  }
  ASSERT_GT(grandchild, 0);
  cancel();
  // The sleep is a grandchild, so it ending shows that the whole group was killed, not only the
  // shell.
  EXPECT_TRUE(lumora_doctor::testing::ProcessEnds(grandchild));
  ProbeRun ended = run.get();
  // A cancelled probe still ends as kExited, not as a timeout.
  EXPECT_EQ(ended.end, ProbeEnd::kExited);
  EXPECT_FALSE(ended.exit_code.has_value());  // killed by a signal
}

}  // namespace
}  // namespace lumora_doctor::probing
