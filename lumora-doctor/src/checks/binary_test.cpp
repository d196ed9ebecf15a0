/*
 * Tests the version probe against small shell scripts written into a temporary folder: output on
 * standard error only, nonzero and signal exits, hangs, endless output, multi-byte tails, secrets
 * across cuts, and a program that cannot start. The fixture's Probe writes a script named tool and
 * probes it with PROBE_VAR set, the hint "install it", no stop context and the session secrets.
 */
#include "lumora-doctor/src/checks/binary.h"
#include "lumora-doctor/src/checks/install_dryrun.h"
#include "lumora-doctor/src/redaction/session_secrets.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora-doctor/testing/fake_programs.h"
#include "platform/testing/program.h"

namespace lumora_doctor::checks {
namespace {

using platform::testing::TempDir;
using platform::testing::WriteScript;
using report::CheckStatus;
using std::chrono::milliseconds;

class VersionProbeTest : public ::testing::Test {
 protected:
  report::CheckResult Probe(const std::string& body, milliseconds limit = milliseconds(10000)) {
    std::string tool = WriteScript(dir_.path(), "tool", body);
    return ProbeBinaryVersion({"tool", tool, {"--version"}, {{"PROBE_VAR", "set"}}, "install it"}, limit, {}, secrets_);
  }
  TempDir dir_;
  platform::text::KnownSecrets secrets_ = redaction::MakeSessionSecrets();
};

TEST_F(VersionProbeTest, Outcomes) {
  report::CheckResult stderr_only = Probe("echo '  1.2.3  ' >&2\n");
  EXPECT_EQ(stderr_only.status, report::CheckStatus::kPass);
  EXPECT_EQ(stderr_only.detail, "1.2.3");
  EXPECT_FALSE(stderr_only.remediation_hint.has_value());

  // Only the first line counts, and PROBE_VAR reaching the script shows that the probe's env is
  // added to the child's environment.
  EXPECT_EQ(Probe("echo \"v-$PROBE_VAR\"\necho second\n").detail, "v-set");

  report::CheckResult exit3 = Probe("echo oops >&2\nexit 3\n");
  EXPECT_EQ(exit3.status, report::CheckStatus::kFail);
  EXPECT_EQ(exit3.detail, "tool --version exited with code Some(3)");
  EXPECT_EQ(exit3.stderr_tail, "oops\n");
  EXPECT_EQ(exit3.remediation_hint, "install it");

  EXPECT_EQ(Probe("kill -9 $$\n").detail, "tool --version exited with code None");
}

TEST_F(VersionProbeTest, HangIsKilledWithWhatItStartedAtTheLimit) {
  std::string pidfile = dir_.Join("grandchild.pid");
  // The background sleep writes its pid before the script waits; checking that it ends too shows
  // the whole process group is killed at the limit, not just the script.
  report::CheckResult hung = Probe("sleep 300 &\necho $! > " + pidfile + "\nwait\n", milliseconds(1000));
  EXPECT_EQ(hung.status, report::CheckStatus::kFail);
  EXPECT_EQ(hung.detail, "tool --version timed out after 1s");
  std::ifstream in(pidfile);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  EXPECT_TRUE(lumora_doctor::testing::ProcessEnds(grandchild));
}

// Far more output than the probe keeps (its head and tail); the limit is
// far beyond the time it takes even on a starved machine.
TEST_F(VersionProbeTest, EndlessOutputIsKeptBoundedAndTheShownLineCut) {
  // About 4 MB of 'a' on one line; a pass shows the probe keeps draining the output rather than
  // blocking, and the detail is 200 characters plus the marker.
  report::CheckResult r = Probe("head -c 4000000 /dev/zero | tr '\\0' a\n", milliseconds(120000));
  ASSERT_EQ(r.status, report::CheckStatus::kPass) << "the probe did not finish by itself: " << r.detail;
  EXPECT_EQ(r.detail, std::string(200, 'a') + "\xe2\x80\xa6");
}

TEST_F(VersionProbeTest, MultiByteStderrTailNeverSplitsACharacter) {
  // 2500 two-byte characters and an "x" (5001 bytes): the cut at byte 3001
  // falls inside a character and moves forward, keeping 1999 bytes.
  report::CheckResult r =
      Probe("i=0; while [ $i -lt 2500 ]; do printf '\\303\\251' >&2; i=$((i+1)); done; printf x >&2; exit 1\n");
  std::string kept;
  for (int i = 0; i < 999; ++i) kept += "\xc3\xa9";
  EXPECT_EQ(r.stderr_tail, "\xe2\x80\xa6(truncated)\xe2\x80\xa6\n" + kept + "x");
}

// The session token printed where a row's cut falls is masked whole before
// the cut: in the version line, the error tail and the install dry run's
// output, where the redaction rules also run before the cut.
TEST_F(VersionProbeTest, TheTokenAcrossACutIsMaskedBeforeIt) {
  const std::string token = "lm-0123456789abcdef0123456789abcdef01234";
  secrets_.Add(token);
  auto run = [](size_t before, const std::string& text, size_t after) {
    return "head -c " + std::to_string(before) + " /dev/zero | tr '\\0' o; printf '%s' '" + text + "'; head -c " +
           std::to_string(after) + " /dev/zero | tr '\\0' o";
  };
  const std::string mark = "\xe2\x80\xa6(truncated)\xe2\x80\xa6";

  // 190 'o's, the token, then 100 more: masking first turns the token into "(redacted)", so 190 +
  // 10 fills the 200-character line exactly and the marker follows.
  EXPECT_EQ(Probe(run(190, token, 100) + "\n").detail, std::string(190, 'o') + "(redacted)" + "\xe2\x80\xa6");
  // After masking the tail is 100 + 10 + 1980 = 2090 bytes, above the 2000-byte cap, so the last
  // 2000 are kept, starting 10 'o's before "(redacted)", after the mark line.
  EXPECT_EQ(Probe("{ " + run(100, token, 1980) + "; } >&2; exit 1\n").stderr_tail,
            mark + "\n" + std::string(10, 'o') + "(redacted)" + std::string(1980, 'o'));

  std::string bun = WriteScript(
      dir_.path(), "bun", run(8180, token, 100) + "\n{ " + run(8180, "password=hunter2hunter2", 100) + "; } >&2\n");
  report::CheckResult dry = InstallCodexWithBun(bun, milliseconds(10000), {}, secrets_);
  EXPECT_THAT(dry.detail,
              ::testing::EndsWith("---\n" + std::string(8180, 'o') + "(redacted)" + std::string(2, 'o') + "\n" + mark));
  // The dry run's standard error is redacted by its rules before the cut, which here falls inside
  // the replacement, so the password value itself never appears.
  EXPECT_EQ(dry.stderr_tail, std::string(8180, 'o') + "password=<re" + "\n" + mark);
}

TEST(BinaryRowsTest, FailedStartIsARecordNotAnError) {
  report::CheckResult r = ProbeBinaryVersion({"ghost", "/nonexistent/ghost", {"--version"}, {}, "hint"},
                                             milliseconds(1000), {}, redaction::MakeSessionSecrets());
  EXPECT_EQ(r.status, report::CheckStatus::kFail);
  EXPECT_EQ(r.detail, "ghost --version failed to spawn");
  // A missing program gives a fail record carrying the start error rather than an exception or an
  // abort.
  EXPECT_EQ(r.error, "no such file or directory");
}

}  // namespace
}  // namespace lumora_doctor::checks
