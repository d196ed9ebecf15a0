// Which codex the doctor diagnoses: override, install record, search.

#include "lumora-doctor/src/lookup/install_state.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "lumora-doctor/testing/fake_programs.h"
#include "platform/testing/program.h"

namespace lumora_doctor::lookup {
namespace {

using platform::testing::TempDir;
using std::chrono::milliseconds;
using testing::Script;

// Bounds each --help child started while validating an install record.
const milliseconds kHelpLimit(3000);

// Each test gets a fresh home and root; LUMORA_HOME makes the lookups read the files Config and
// Record write, and PATH is narrowed so codex or node turn up only where a test puts them.
class InstallStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMORA_HOME", home_.path().c_str(), 1);
    // An unset PATH is saved as empty, so TearDown leaves it set to the empty string.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", root_.Join("empty").c_str(), 1);  // nothing found on PATH
  }
  void TearDown() override {
    unsetenv("LUMORA_HOME");
    setenv("PATH", old_path_.c_str(), 1);
  }
  void Config(const std::string& json) { home_.WriteFile("config.json", json); }
  void Record(const std::string& json) { home_.WriteFile("install-config.json", json); }
  TempDir home_;
  TempDir root_;
  std::string old_path_;
};

TEST_F(InstallStateTest, ReplaceOverrideSearchesTheProviderPathAndSkipsTheRecord) {
  std::string codex = testing::Script(root_, "pbin", "codex", "exit 0\n");
  // The bare name "codex" resolves through the provider env's PATH to the script's full path, the
  // 7 is dropped from the arguments, and the unparsable record is ignored because the override
  // comes first.
  Config(R"({"agents":{"providers":{"codex":{"env":{"PATH":")" + root_.Join("pbin") +
         R"("},"command":{"mode":"replace","argv":["codex","--profile",7,"x"]}}}}})");
  Record("not json at all");
  auto state = LoadInstallState({}, kHelpLimit, {});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->program, codex);
  EXPECT_EQ(state->extra_args, (std::vector<std::string>{"--profile", "x"}));
}

TEST_F(InstallStateTest, AppendArgsKeepOnlyStringsAndBadReplaceFallsThrough) {
  std::string codex = testing::Script(root_, "extra", "codex", "exit 0\n");
  // Append keeps the searched program, here from the extra folder, and only string arguments:
  // ["--foo",1,"--bar"] gives {"--foo","--bar"}.
  Config(R"({"agents":{"providers":{"codex":{"command":{"mode":"append","args":["--foo",1,"--bar"]}}}}})");
  auto state = LoadInstallState({root_.Join("extra")}, kHelpLimit, {});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->program, codex);
  EXPECT_EQ(state->extra_args, (std::vector<std::string>{"--foo", "--bar"}));

  // An empty replace program is no override: the search result stands and the "args" beside it are
  // not applied.
  Config(R"({"agents":{"providers":{"codex":{"command":{"mode":"replace","argv":[""],"args":["--no"]}}}}})");
  state = LoadInstallState({root_.Join("extra")}, kHelpLimit, {});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->program, codex);
  EXPECT_TRUE(state->extra_args.empty());
}

TEST_F(InstallStateTest, InstallRecordIsValidatedAndRejectedOnesAreTheLastResort) {
  // Usage: goes to standard error and app-server to standard output, so validation passes only
  // because both streams are read together.
  std::string good = testing::Script(root_, "rec", "codex", "echo 'Usage: codex' >&2\necho 'commands: app-server'\n");
  Record(R"({"agents":{"codex":{"binary":")" + good + R"(","version":"1"},"other":{"binary":"/x"}}})");
  EXPECT_EQ(ValidateCodexCandidate(good, kHelpLimit, {}), CandidateVerdict::kValid);
  EXPECT_EQ(LoadInstallState({}, kHelpLimit, {})->program, good);
  // What the shared parser takes is a record: a lone surrogate reads as U+FFFD.
  Record(R"({"agents":{"codex":{"binary":")" + good + R"(","version":"\ud800"}}})");
  EXPECT_EQ(LoadInstallState({}, kHelpLimit, {})->program, good);

  // Rejected by validation, yet returned as the last resort, since no override exists and search
  // finds nothing.
  Record(R"({"agents":{"codex":{"binary":"relative/codex"}}})");
  EXPECT_EQ(ValidateCodexCandidate("relative/codex", kHelpLimit, {}), CandidateVerdict::kRejected);
  EXPECT_EQ(LoadInstallState({}, kHelpLimit, {})->program, "relative/codex");

  // A file that is not acceptable as a whole is ignored.
  for (const char* bad :
       {R"({"agents":{"codex":{"binary":"/a"},"other":{"version":"1"}}})",
        R"({"agents":{"codex":{"binary":"/a","binary":"/b"}}})", R"({"agents":{"codex":{"binary":"/a"}}} trailing)"}) {
    // An entry without a binary, a duplicate key or trailing text makes the whole file unusable.
    Record(bad);
    EXPECT_FALSE(LoadInstallState({}, kHelpLimit, {}).has_value()) << bad;
  }
}

TEST_F(InstallStateTest, JsEntryPointWithoutNodeIsDeferredWithoutStartingAnything) {
  // Running this file would throw; the deferred verdict starts nothing.
  std::string js = root_.WriteFile("lib/cli.js", "throw new Error('must not run')");
  Record(R"({"agents":{"codex":{"binary":")" + js + R"("}}})");
  EXPECT_EQ(ValidateCodexCandidate(js, kHelpLimit, {}), CandidateVerdict::kDeferred);
  EXPECT_EQ(LoadInstallState({}, kHelpLimit, {})->program, js);
  EXPECT_FALSE(LaunchForm(CodexCommand{js, {}}, {"--version"}).has_value());

  std::string node = testing::Script(root_, "nodebin", "node", "exit 0\n");
  Config(R"({"agents":{"providers":{"codex":{"env":{"PATH":")" + root_.Join("nodebin") + R"("}}}}})");
  // With node on the provider PATH, the launch is node, the .js path, extra_args, then trailing.
  auto launch = LaunchForm(CodexCommand{js, {"--a"}}, {"--version"});
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->program, node);
  EXPECT_EQ(launch->args, (std::vector<std::string>{js, "--a", "--version"}));
}

TEST_F(InstallStateTest, ProviderPathOfOnlySeparatorsSearchesNothing) {
  testing::Script(root_, "onpath", "codex", "exit 0\n");
  testing::Script(root_, "onpath", "node", "exit 0\n");
  setenv("PATH", root_.Join("onpath").c_str(), 1);
  Config(R"({"agents":{"providers":{"codex":{"env":{"PATH":":"}}}}})");
  // A PATH of only ":" gives an empty list, not nullopt, so nothing is searched and the codex and
  // node on the process PATH stay unseen.
  EXPECT_EQ(ProviderPathDirs(ProviderEnv("codex")), std::vector<std::string>{});
  EXPECT_FALSE(FindNodeForCodex().has_value());
  EXPECT_FALSE(LoadInstallState({}, kHelpLimit, {}).has_value());
}

}  // namespace
}  // namespace lumora_doctor::lookup
