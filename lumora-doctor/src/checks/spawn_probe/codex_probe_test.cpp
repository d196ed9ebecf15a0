#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"

#include <gtest/gtest.h>

#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"
#include "platform/testing/program.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

using report::CheckStatus;
using std::chrono::milliseconds;

TEST(CodexEnvTest, OverlayRemovalAndForcedValues) {
  EnvMap env = BuildCodexEnv({{"CLAUDECODE", "1"}, {"https_proxy", "http://p"}, {"KEEP", "k"}},
                             {{"HTTP_PROXY", "http://corp"}, {"OPENAI_API_KEY", "stale"}, {"EXTRA", "e"}},
                             "http://gw/llm", "tok");
  EXPECT_EQ(env.count("CLAUDECODE"), 0u);
  EXPECT_EQ(env["https_proxy"], "");
  EXPECT_EQ(env["HTTP_PROXY"], "");
  EXPECT_EQ(env["OPENAI_API_KEY"], "tok");
  EXPECT_EQ(env["LUMORA_API_KEY"], "tok");
  EXPECT_EQ(env["OPENAI_BASE_URL"], "http://gw/llm");
  EXPECT_EQ(env["EXTRA"], "e");
  EXPECT_EQ(env["KEEP"], "k");
  EXPECT_EQ(CodexProbeArgs("http://gw/llm", "m")[7], "model_providers.lumora.base_url=\"http://gw/llm/v1\"");
}

TEST(CodexProbeTest, Classification) {
  struct Case {
    const char* name;
    CodexCapture capture;
    report::CheckStatus status;
    std::string detail;
    std::optional<std::string> tail;
  } cases[] = {
      {"ok", {"pong\n", "", true, false, false}, report::CheckStatus::kPass, "codex spawn probe: ok", std::nullopt},
      {"blank output",
       {"  \n", "", true, false, false},
       report::CheckStatus::kFail,
       "codex spawn probe: unexpected output (version mismatch?)",
       "  \n"},
      {"auth",
       {"", "Error: 401 Unauthorized\n", false, false, false},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "Error: 401 Unauthorized\n"},
      {"auth wins over network",
       {"timed out", "invalid_api_key", false, false, false},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "invalid_api_key"},
      {"network",
       {"", "connect EConnRefused 127.0.0.1", false, false, false},
       report::CheckStatus::kFail,
       "codex spawn probe: network error reaching gateway",
       "connect EConnRefused 127.0.0.1"},
      {"stdout when stderr is blank",
       {std::string(300, 'o'), " \n", false, false, false},
       report::CheckStatus::kFail,
       "codex spawn probe: unexpected output (version mismatch?)",
       std::string(200, 'o')},
      {"timed out",
       {"", "", false, true, false},
       report::CheckStatus::kFail,
       "codex spawn probe: timed out after 60s",
       std::nullopt},
      {"not found",
       {"", "spawn error: x", false, false, true},
       report::CheckStatus::kSkip,
       "Skipped: codex binary not found (see binary check)",
       std::nullopt},
  };
  for (const Case& c : cases) {
    report::CheckResult r = ClassifyCodexProbe(c.capture, {}, 60);
    EXPECT_EQ(r.id, "spawn_probe_codex") << c.name;
    EXPECT_EQ(r.category, report::CheckCategory::kConditionalRequired) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.stderr_tail, c.tail) << c.name;
    EXPECT_FALSE(r.error.has_value()) << c.name;
  }
}

TEST(CodexProbeTest, RunsInExactlyTheGivenEnvironmentAndLeavesAHungChild) {
  platform::testing::TempDir dir;
  std::string codex = platform::testing::WriteScript(dir.path(), "codex", "echo \"$ONLY_THIS-${HOME:-nohome}\"\n");
  CodexCapture ran = RunCodexProbe(codex, {"exec"}, {{"ONLY_THIS", "x"}}, milliseconds(10000));
  EXPECT_TRUE(ran.success);
  EXPECT_EQ(ran.stdout_text, "x-nohome\n");

  std::string hung = platform::testing::WriteScript(dir.path(), "hung", "sleep 3\n");
  EXPECT_TRUE(RunCodexProbe(hung, {}, {}, milliseconds(300)).timed_out);
  EXPECT_TRUE(RunCodexProbe(dir.Join("missing"), {}, {}, milliseconds(1000)).not_found);

  std::string plain = dir.WriteFile("plain", "not executable");
  CodexCapture refused = RunCodexProbe(plain, {}, {}, milliseconds(1000));
  EXPECT_FALSE(refused.not_found);
  EXPECT_EQ(refused.stderr_text, "spawn error: permission denied");
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
