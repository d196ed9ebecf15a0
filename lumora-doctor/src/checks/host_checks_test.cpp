// The host checks: disk space, the package-manager configuration dump and the
// PATH check.

#include <stdlib.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumora-doctor/src/checks/disk_space.h"
#include "lumora-doctor/src/checks/path_env.h"
#include "lumora-doctor/src/checks/pkg_config.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/testing/program.h"

namespace lumora_doctor::checks {
namespace {

using platform::testing::TempDir;
using report::CheckStatus;
using ::testing::HasSubstr;

// HomeTest points HOME at a fresh temporary folder and clears LUMORA_HOME and both registry
// variables, so every test starts from the same environment whatever the runner had set.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 1 overwrites any HOME the runner already had.
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("LUMORA_HOME");
    unsetenv("BUN_CONFIG_REGISTRY");
    unsetenv("npm_config_registry");
  }
  TempDir home_;
};

// The expected values show that sizes below 1024 print as bytes and that halves round to the even
// neighbour: 1536 (1.5 KiB) and 2560 (2.5 KiB) both give "2 KiB". A GiB value keeps one decimal.
TEST(HumanSizeTest, Table) {
  struct Case {
    uint64_t bytes;
    const char* want;
  } cases[] = {{1023, "1023 B"}, {1024, "1 KiB"},        {1536, "2 KiB"},
               {2560, "2 KiB"},  {104857600, "100 MiB"}, {1073741824, "1.0 GiB"}};
  for (const Case& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.want) << c.bytes;
}

// 104857600 is exactly 100 MiB and passes. One byte less fails, yet its detail still reads "100
// MiB", because 99.99999 MiB rounds up in HumanSize.
TEST(DiskSpaceTest, ThresholdIsInclusive) {
  EXPECT_EQ(JudgeDiskSpace(104857600, "/t").status, report::CheckStatus::kPass);
  report::CheckResult low = JudgeDiskSpace(104857599, "/t");
  EXPECT_EQ(low.status, report::CheckStatus::kFail);
  EXPECT_EQ(low.detail, "Only 100 MiB free at /t (need at least 100 MiB for daemon logs and rollout jsonl)");
}

TEST_F(HomeTest, DiskSpaceMeasuresTheParentOfAMissingProductHome) {
  // With ~/.lumora absent, the free space must be measured at the home folder itself, and
  // ".lumora" must not appear in the detail.
  report::CheckResult r = CheckDiskSpace();  // ~/.lumora does not exist yet
  EXPECT_THAT(r.detail, HasSubstr(" free at " + home_.path()));
  EXPECT_THAT(r.detail, ::testing::Not(HasSubstr(".lumora")));
}

// A line whose text contains "token" or "password" (case ignored) keeps what stands before its '='
// and masks the rest. With no '=' the whole line is masked. Other lines pass through unchanged.
TEST(RedactConfigLineTest, Table) {
  EXPECT_EQ(RedactConfigLine("token = \"abc\""), "token = <redacted>");
  EXPECT_EQ(RedactConfigLine("MY PASSWORD here"), "<redacted>");
  EXPECT_EQ(RedactConfigLine("registry = \"https://r.example/\""), "registry = \"https://r.example/\"");
}

TEST_F(HomeTest, PkgConfigDump) {
  // An empty BUN_CONFIG_REGISTRY still prints as "BUN_CONFIG_REGISTRY = " with nothing after it.
  // The user info in the npm URL is masked.
  setenv("BUN_CONFIG_REGISTRY", "", 1);
  setenv("npm_config_registry", "https://me:pw@mirror.example/", 1);
  // The "\r\n" after [install] checks that the carriage return is dropped from the dumped line.
  home_.WriteFile(".bunfig.toml", "[install]\r\nregistry = \"https://u:p@r.example/\"\ntoken = \"abc\"\n");
  // Session secrets with no token added, so only the redaction rules act on the file.
  const platform::text::KnownSecrets none = redaction::MakeSessionSecrets();
  report::CheckResult r = DumpPkgManagerConfig(none);
  EXPECT_EQ(r.status, report::CheckStatus::kPass);
  EXPECT_EQ(r.detail, "BUN_CONFIG_REGISTRY = \nnpm_config_registry = https://<redacted>@mirror.example/\n--- " +
                          home_.Join(".bunfig.toml") +
                          " ---\n[install]\nregistry = \"https://<redacted>@r.example/\"\ntoken = <redacted>");

  // A 5000-byte file is cut to its first 4096 bytes, then a newline and the cut mark.
  home_.WriteFile(".bunfig.toml", std::string(5000, 'x'));
  EXPECT_THAT(DumpPkgManagerConfig(none).detail,
              ::testing::EndsWith("---\n" + std::string(4096, 'x') + "\n\xe2\x80\xa6(truncated)\xe2\x80\xa6"));
}

// The session token where the file's cut falls is masked whole before the
// cut, not left as a prefix that no later mask knows.
TEST_F(HomeTest, PkgConfigDumpMasksTheTokenBeforeTheCut) {
  const std::string token = "lm-0123456789abcdef0123456789abcdef01234";
  platform::text::KnownSecrets secrets = redaction::MakeSessionSecrets();
  secrets.Add(token);
  // The 40-byte token spans bytes 4080 to 4120 and so crosses the 4096 cut. Masked first, it
  // becomes the 10-byte "(redacted)" ending at byte 4090, and 6 'y's fill the rest up to 4096.
  home_.WriteFile(".bunfig.toml", std::string(4080, 'x') + token + std::string(1000, 'y'));
  EXPECT_THAT(DumpPkgManagerConfig(secrets).detail,
              ::testing::EndsWith("---\n" + std::string(4080, 'x') + "(redacted)" + std::string(6, 'y') +
                                  "\n\xe2\x80\xa6(truncated)\xe2\x80\xa6"));
}

TEST_F(HomeTest, PathEnv) {
  // The empty pieces from the leading, doubled and trailing colons are not counted, leaving 2
  // entries.
  setenv("PATH", ":/usr/bin::/bin:", 1);
  EXPECT_THAT(CheckPathEnv().detail, ::testing::StartsWith("PATH has 2 entries; "));

  // Creating ~/.bun/bin makes it exist on disk. The expected "(none)" shows that no other extra
  // dir was found missing under this HOME.
  mkdir(home_.Join(".bun").c_str(), 0755);
  mkdir(home_.Join(".bun/bin").c_str(), 0755);
  setenv("PATH", "/usr/local/bin", 1);
  report::CheckResult missing = CheckPathEnv();
  EXPECT_EQ(missing.status, report::CheckStatus::kFail);
  EXPECT_EQ(missing.category, report::CheckCategory::kConditionalRequired);
  EXPECT_EQ(missing.detail, home_.Join(".bun/bin") + " exists but is not on PATH (also missing: (none))");

  // A doubled and a trailing slash still match ~/.bun/bin by components, so the check passes.
  setenv("PATH", (home_.Join(".bun//bin/") + ":/usr/local/bin").c_str(), 1);
  report::CheckResult present = CheckPathEnv();
  EXPECT_EQ(present.status, report::CheckStatus::kPass);
  EXPECT_EQ(present.detail, "PATH has 2 entries; all known extra dirs present");
}

}  // namespace
}  // namespace lumora_doctor::checks
