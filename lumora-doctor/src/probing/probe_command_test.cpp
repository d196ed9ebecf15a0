#include "lumora-doctor/src/probing/probe_command.h"

#include <gtest/gtest.h>

namespace lumora_doctor::probing {
namespace {

TEST(ProbeCommandTest, KeepsTheStartAndTheEndOfALongStreamAndNamesTheCut) {
  ProbeCommand command{
      "/bin/sh", {"-c", "printf start; head -c 1000000 /dev/zero | tr '\\0' a; printf end"}, {}, false};
  ProbeRun run = RunProbe(command, std::chrono::seconds(60));
  ASSERT_EQ(run.end, ProbeEnd::kExited);
  const size_t kept = kProbeHeadBytes + kProbeTailBytes;
  const std::string marker = "\n\xe2\x80\xa6(" + std::to_string(1000008 - kept) + " bytes cut)\xe2\x80\xa6\n";
  EXPECT_EQ(run.stdout_text.size(), kept + marker.size());
  EXPECT_EQ(run.stdout_text.substr(0, 6), "starta");
  EXPECT_EQ(run.stdout_text.substr(kProbeHeadBytes, marker.size()), marker);
  EXPECT_EQ(run.stdout_text.substr(run.stdout_text.size() - 4), "aend");

  ProbeRun small =
      RunProbe(ProbeCommand{"/bin/sh", {"-c", "echo hi; echo err >&2"}, {}, false}, std::chrono::seconds(60));
  EXPECT_EQ(small.stdout_text, "hi\n");
  EXPECT_EQ(small.stderr_text, "err\n");
}

}  // namespace
}  // namespace lumora_doctor::probing
