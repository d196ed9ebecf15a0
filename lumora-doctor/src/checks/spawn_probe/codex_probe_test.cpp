#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"
#include "platform/testing/program.h"
#include "platform/text/utf8.h"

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
}

// The probe's gateway answers it: the child learns nothing of the doctor's
// environment beyond what a program needs, and codex runs no tool for it.
TEST(CodexEnvTest, TheProbesChildGetsOnlyWhatCodexNeedsAndNoTools) {
  EnvMap env = BuildCodexEnv({{"HOME", "/h"},
                              {"PATH", "/bin"},
                              {"AWS_SECRET_ACCESS_KEY", "s"},
                              {"KEEP", "k"},
                              {"SSL_CERT_FILE", "/ca.pem"},
                              {"https_proxy", "http://p"}},
                             {{"EXTRA", "e"}, {"OPENAI_API_KEY", "stale"}}, "http://gw/llm", "tok");
  EXPECT_EQ(ProbeChildEnv(env, {{"EXTRA", "e"}, {"OPENAI_API_KEY", "stale"}}),
            (EnvMap{{"ANTHROPIC_API_KEY", "tok"},
                    {"ANTHROPIC_BASE_URL", "http://gw/llm"},
                    {"EXTRA", "e"},
                    {"HOME", "/h"},
                    {"HTTPS_PROXY", ""},
                    {"HTTP_PROXY", ""},
                    {"LUMORA_API_KEY", "tok"},
                    {"OPENAI_API_KEY", "tok"},
                    {"OPENAI_BASE_URL", "http://gw/llm"},
                    {"PATH", "/bin"},
                    {"SSL_CERT_FILE", "/ca.pem"},
                    {"http_proxy", ""},
                    {"https_proxy", ""}}));
  EXPECT_EQ(CodexProbeArgs("http://gw/llm", "m"),
            (std::vector<std::string>{"exec",    "--skip-git-repo-check",
                                      "-c",      "features.shell_tool=false",
                                      "-c",      "features.view_image=false",
                                      "-c",      "sandbox_mode=\"read-only\"",
                                      "-c",      "approval_policy=\"never\"",
                                      "-c",      "model_provider=\"lumora\"",
                                      "-c",      "model_providers.lumora.name=\"Lumora\"",
                                      "-c",      "model_providers.lumora.base_url=\"http://gw/llm/v1\"",
                                      "-c",      "model_providers.lumora.env_key=\"LUMORA_API_KEY\"",
                                      "--model", "m",
                                      "ping"}));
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

// What codex 0.177.3 prints first when its home lies in a temporary folder,
// as the probe's does.
const std::string kPathAliasWarning =
    "WARNING: proceeding, even though we could not create PATH aliases: refusing to create helper binaries under a "
    "temporary folder (CODEX_HOME resolves to /tmp/lumora-doctor-4242-a1B2c3/codex-home, inside "
    "/tmp/lumora-doctor-4242-a1B2c3)\n";

// The row tells what failed, not what codex said about its own set-up; a
// warning that is all codex said is still shown, and every other line,
// other warnings included, stays as it was.
TEST(CodexProbeTest, CodexStartupWarningsGiveWayToWhatFailed) {
  const std::string unsupported =
      "ERROR: unexpected status 400 Bad Request: {\"error\":{\"message\":\"Unsupported model gpt-4.1\","
      "\"type\":\"invalid_request_error\"}}\n";
  const std::string other_warning = "WARNING: model gpt-4.1 is deprecated\n";
  const std::string unexpected = "codex spawn probe: unexpected output (version mismatch?)";
  struct Case {
    const char* name;
    CodexCapture capture;
    std::string detail;
    std::string tail;
  } cases[] = {
      {"warning, then the gateway's answer", {"", kPathAliasWarning + unsupported, false}, unexpected, unsupported},
      {"warning, then a rejected key",
       {"", kPathAliasWarning + "Error: 401 Unauthorized\n", false},
       "codex spawn probe: auth rejected by gateway",
       "Error: 401 Unauthorized\n"},
      {"warning, the answer on standard output", {unsupported, kPathAliasWarning, false}, unexpected, unsupported},
      {"the warning is all codex said",
       {"", kPathAliasWarning, false},
       unexpected,
       std::string(platform::text::TruncateRunes(kPathAliasWarning, 200))},
      {"another warning stays", {"", other_warning + unsupported, false}, unexpected, other_warning + unsupported},
      {"the warning's words inside a line stay",
       {"", "Error: " + kPathAliasWarning, false},
       unexpected,
       std::string(platform::text::TruncateRunes("Error: " + kPathAliasWarning, 200))},
  };
  for (const Case& c : cases) {
    report::CheckResult r = ClassifyCodexProbe(c.capture, {}, 60);
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.stderr_tail, c.tail) << c.name;
  }
}

// The injected key quoted where the excerpt's cut falls is masked whole.
TEST(CodexProbeTest, AQuotedKeyIsMaskedBeforeTheExcerptIsCut) {
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  CodexCapture capture{"", std::string(190, 'e') + key + " 401 Unauthorized", false, false, false};
  report::CheckResult r = ClassifyCodexProbe(capture, {{"LUMORA_API_KEY", key}, {"HOME", "/home/someone"}}, 60);
  std::string want(190, 'e');  // built apart: g++ 12 misreads the temporary's bounds at -O1
  want += "(redacted)";
  EXPECT_EQ(r.stderr_tail, want);
}

TEST(CodexProbeTest, RunsInAnEmptyScratchFolderWithExactlyTheGivenEnvironment) {
  platform::testing::TempDir dir;
  std::string codex = platform::testing::WriteScript(
      dir.path(), "codex",
      "echo \"$ONLY_THIS-${HOME:-nohome}\"\npwd\nls -A\nls -A \"$CODEX_HOME\"\n"
      "[ \"$(dirname \"$PWD\")\" = \"$(dirname \"$CODEX_HOME\")\" ] && echo same-scratch\n");
  const platform::cancel::Context never;
  probing::ScratchFolders folders;
  CodexCapture ran = RunCodexProbe(codex, {"exec"}, {{"ONLY_THIS", "x"}}, milliseconds(10000), never, folders);
  EXPECT_TRUE(ran.success) << ran.stderr_text;
  // Its own folder and codex home, both empty, in one scratch folder that is
  // gone afterwards.
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = ran.stdout_text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(ran.stdout_text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << ran.stdout_text;
  EXPECT_EQ(lines[0], "x-nohome");
  EXPECT_NE(lines[1].find("/lumora-doctor-"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "same-scratch");
  EXPECT_NE(access(lines[1].c_str(), F_OK), 0);

  std::string hung = platform::testing::WriteScript(dir.path(), "hung", "sleep 3\n");
  EXPECT_TRUE(RunCodexProbe(hung, {}, {}, milliseconds(300), never, folders).timed_out);
  EXPECT_TRUE(RunCodexProbe(dir.Join("missing"), {}, {}, milliseconds(1000), never, folders).not_found);

  std::string plain = dir.WriteFile("plain", "not executable");
  CodexCapture refused = RunCodexProbe(plain, {}, {}, milliseconds(1000), never, folders);
  EXPECT_FALSE(refused.not_found);
  EXPECT_EQ(refused.stderr_text, "spawn error: permission denied");
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
