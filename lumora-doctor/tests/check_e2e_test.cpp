// End-to-end runs of `lumora-doctor check` against a fake gateway and registry
// on 127.0.0.1 and fake tools that are the whole PATH.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora-doctor/testing/doctor_fixture.h"

namespace lumora_doctor::testing {
namespace {

using platform::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The report line of check `id` ("[PASS] id<padding>  detail").
std::string Row(const std::string& tag, const std::string& id, const std::string& detail) {
  std::string padded = id;
  if (padded.size() < 30) padded.resize(30, ' ');
  return tag + " " + padded + "  " + detail;
}

// The ids of the report lines, in order.
std::vector<std::string> RowIds(const std::string& out) {
  std::vector<std::string> ids;
  for (const std::string& line : DoctorSandbox::Lines(out)) {
    if (line.size() > 7 && line[0] == '[' && line[5] == ']') ids.push_back(line.substr(7, line.find(' ', 7) - 7));
  }
  return ids;
}

TEST(CheckE2E, HealthyMachinePassesEveryCheckAndProbesCodexExactly) {
  DoctorSandbox box;
  const std::string token = "lm-0123456789abcdef0123456789";
  box.WriteValidAuth(token);
  box.InstallAllTools();
  box.ServeHealthyGateway();
  // The codex provider's own environment, which the probe must override.
  box.WriteProductFile("config.json", R"({"agents":{"providers":{"codex":{"env":{"HTTP_PROXY":"http://corp:3128",
      "OPENAI_API_KEY":"stale","FROM_PROVIDER":"yes","COUNT":3}}}}})");

  auto run = box.Run({"check"}, {{"CLAUDECODE", "1"}, {"https_proxy", "http://127.0.0.1:9"}, {"KEEP_ME", "kept"}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string& out = run.stdout_text;
  const std::string bin = box.bin();
  const std::string llm = box.server().Url("/llm");

  EXPECT_EQ(RowIds(out), (std::vector<std::string>{
                             "auth_json_exists", "auth_json_valid", "disk_space_lumora_home", "auth_gateway_reachable",
                             "registry_reachable", "pkg_manager_config_dump", "path_env_dump", "bun_binary",
                             "bun_spawn_ok", "node_binary", "node_spawn_ok", "codex_binary", "codex_spawn_ok",
                             "git_binary", "git_spawn_ok", "lumora_binary", "lumora_spawn_ok", "spawn_probe_codex"}));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] auth_json_exists"),
            Row("[PASS]", "auth_json_exists", "Found " + box.product_home() + "/auth.json"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] auth_json_valid"),
            Row("[PASS]", "auth_json_valid",
                "token=lm-01234..(redacted) base_url=" + box.GatewayBase() + " email=someone@example.com"));
  EXPECT_THAT(DoctorSandbox::Line(out, "[PASS] disk_space_lumora_home"), HasSubstr(" free at " + box.product_home()));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] auth_gateway_reachable"),
            Row("[PASS]", "auth_gateway_reachable", "POST " + llm + "/v1/chat/completions -> 200 OK"));
  EXPECT_THAT(DoctorSandbox::Line(out, "[PASS] registry_reachable"),
              StartsWith(Row("[PASS]", "registry_reachable",
                             "HEAD " + box.server().Url("/registry/@openai/codex") + " -> 200 in ")));
  EXPECT_THAT(out, HasSubstr(Row("[PASS]", "pkg_manager_config_dump", "BUN_CONFIG_REGISTRY = (unset)") +
                             "\nnpm_config_registry = (unset)\n" + box.home() + "/.bunfig.toml (not present)\n"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] path_env_dump"),
            Row("[PASS]", "path_env_dump", "PATH has 2 entries; all known extra dirs present"));
  for (const char* name : {"bun", "node", "git", "lumora"}) {
    EXPECT_EQ(DoctorSandbox::Line(out, std::string("[PASS] ") + name + "_binary"),
              Row("[PASS]", std::string(name) + "_binary", bin + "/" + name));
    EXPECT_EQ(DoctorSandbox::Line(out, std::string("[PASS] ") + name + "_spawn_ok"),
              Row("[PASS]", std::string(name) + "_spawn_ok", std::string(name) + " 1.0.0"));
  }
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] codex_binary"), Row("[PASS]", "codex_binary", bin + "/codex"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] codex_spawn_ok"), Row("[PASS]", "codex_spawn_ok", "codex-cli 0.9.0"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[PASS] spawn_probe_codex"),
            Row("[PASS]", "spawn_probe_codex", "codex spawn probe: ok"));
  EXPECT_THAT(out, HasSubstr("\n\nSummary: 18/18 pass, 0 fail, 0 skip\n"));
  EXPECT_THAT(out, Not(HasSubstr("\x1b[")));  // not a terminal: no styles

  // The gateway saw the probe and the listing with the stored token.
  bool saw_chat = false;
  bool saw_models = false;
  for (const auto& request : box.server().requests()) {
    if (request.path == "/llm/v1/chat/completions") {
      saw_chat = true;
      EXPECT_EQ(request.Header("Authorization"), "Bearer " + token);
      EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(R"({"model":"gpt-5.5-ops","max_tokens":1,
                                          "messages":[{"role":"user","content":"ping"}]})"));
    }
    if (request.path == "/llm/v1/models") {
      saw_models = true;
      EXPECT_EQ(request.Header("Authorization"), "Bearer " + token);
      EXPECT_EQ(request.Header("x-api-key"), token);
    }
  }
  EXPECT_TRUE(saw_chat);
  EXPECT_TRUE(saw_models);

  // The codex probe: exact arguments (the "codex" model wins; its tools off),
  // its own empty folder and codex home, and only the environment it needs.
  EXPECT_THAT(
      box.Calls(),
      ::testing::Contains("codex|exec|--skip-git-repo-check|-c|features.shell_tool=false|-c|"
                          "features.view_image=false|-c|sandbox_mode=\"read-only\"|-c|"
                          "approval_policy=\"never\"|-c|model_provider=\"lumora\"|-c|"
                          "model_providers.lumora.name=\"Lumora\"|-c|model_providers.lumora.base_url=\"" +
                          llm + "/v1\"|-c|model_providers.lumora.env_key=\"LUMORA_API_KEY\"|--model|GPT-5-Codex|ping"));
  auto env = box.CodexEnv();
  const std::string scratch = box.Recorded("codex.cwd").substr(0, box.Recorded("codex.cwd").rfind("/work\n"));
  EXPECT_THAT(scratch, StartsWith("/tmp/lumora-doctor-"));
  EXPECT_EQ(box.Recorded("codex.ls"), "");  // it ran in an empty folder
  EXPECT_EQ(env["CODEX_HOME"], scratch + "/codex-home");
  EXPECT_FALSE(std::filesystem::exists(scratch));  // removed afterwards
  EXPECT_EQ(env["OPENAI_BASE_URL"], llm);
  EXPECT_EQ(env["ANTHROPIC_BASE_URL"], llm);
  for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "LUMORA_API_KEY"})
    EXPECT_EQ(env[name], token) << name;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
    ASSERT_EQ(env.count(name), 1u) << name;
    EXPECT_EQ(env[name], "") << name;
  }
  EXPECT_EQ(env.count("CLAUDECODE"), 0u);
  EXPECT_EQ(env["FROM_PROVIDER"], "yes");
  EXPECT_EQ(env.count("COUNT"), 0u);  // only string members of the provider env
  EXPECT_EQ(env.count("KEEP_ME"), 0u);
  EXPECT_EQ(env["HOME"], box.home());
  EXPECT_EQ(env["PATH"], box.bin() + ":/usr/local/bin");

  // The session log holds what was printed, unstyled, and nothing else.
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, StartsWith("Lumora Doctor v0.3.1\nsession log: " + box.product_home() + "/doctor-logs/"));
  EXPECT_THAT(log, HasSubstr(Row("[PASS]", "spawn_probe_codex", "codex spawn probe: ok")));
}

TEST(CheckE2E, BareMachineReportsEveryFailureAndStillExitsZero) {
  DoctorSandbox box;
  auto run = box.Run({"check"}, {{"LUMORA_DOCTOR_TEST_REGISTRY_URL", "http://127.0.0.1:1/@openai/codex"}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string& out = run.stdout_text;
  const std::string auth = box.product_home() + "/auth.json";
  EXPECT_THAT(out, HasSubstr("warning: read " + auth + ": no such file or directory\n"));
  EXPECT_THAT(out, HasSubstr(Row("[FAIL]", "auth_json_exists", "Missing " + auth) +
                             "\n       remediation: Open Lumora desktop and sign in; it will create "
                             "~/.lumora/auth.json\n" +
                             Row("[SKIP]", "auth_json_valid", "Skipped because auth.json does not exist") + "\n"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[SKIP] auth_gateway_reachable"),
            Row("[SKIP]", "auth_gateway_reachable", "Skipped: no valid auth config"));
  EXPECT_THAT(DoctorSandbox::Line(out, "[FAIL] registry_reachable"),
              StartsWith(Row("[FAIL]", "registry_reachable", "HEAD http://127.0.0.1:1/@openai/codex failed after ")));
  EXPECT_THAT(DoctorSandbox::Line(out, "[FAIL] registry_reachable"), HasSubstr("ms (inner_kind=connect)"));
  EXPECT_THAT(out, HasSubstr("       remediation: 127.0.0.1 is unreachable from this machine; check network/proxy/VPN, "
                             "or configure ~/.bunfig.toml with a reachable registry mirror\n"));
  EXPECT_THAT(out, HasSubstr(Row("[FAIL]", "bun_binary", "bun not found in PATH or known extra dirs") +
                             "\n       remediation: curl -fsSL https://bun.sh/install | bash (POSIX) / scoop install "
                             "bun (Windows)\n" +
                             Row("[SKIP]", "bun_spawn_ok", "Skipped: bun binary not found") + "\n"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[FAIL] codex_binary"),
            Row("[FAIL]", "codex_binary", "codex not found in PATH, install-state, or override"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[FAIL] lumora_binary"),
            Row("[FAIL]", "lumora_binary", "lumora not found in PATH or known extra dirs"));
  EXPECT_THAT(out, HasSubstr("remediation: Install via Lumora desktop: Settings \xe2\x86\x92 Install CLI\n"));
  EXPECT_EQ(RowIds(out).back(), "spawn_probe");
  EXPECT_EQ(DoctorSandbox::Line(out, "[SKIP] spawn_probe"),
            Row("[SKIP]", "spawn_probe", "Skipped: no valid auth config"));
  EXPECT_EQ(RowIds(out).size(), 18u);  // no dry run without bun
  EXPECT_THAT(out, HasSubstr("Summary: 3/18 pass, 7 fail, 8 skip\n"));
}

TEST(CheckE2E, MissingCodexWithBunRunsBunsOwnDryRunOnly) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  std::remove((box.bin() + "/codex").c_str());
  box.WriteTool("bun",
                "if [ \"$1\" = --version ]; then echo 'bun 1.0.0'; exit 0; fi\n"
                "read -r answer; echo \"stdin=[$answer]\" >> \"$LT_RECORD/calls\"\n"
                "echo 'would install @openai/codex'; echo 'Authorization: Bearer abcdefghijklmnop'\n"
                "echo 'warn: dry run' >&2; exit 1\n");
  box.ServeHealthyGateway();
  auto run = box.Run({"check"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string& out = run.stdout_text;
  std::vector<std::string> ids = RowIds(out);
  auto at = std::find(ids.begin(), ids.end(), "codex_binary");
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"codex_binary", "codex_spawn_ok", "codex_install_dryrun", "git_binary"}));
  EXPECT_THAT(out, HasSubstr(Row("[PASS]", "codex_install_dryrun",
                                 box.bin() + "/bun install -g @openai/codex@latest --dry-run -> exit Some(1)") +
                             "\n--- stdout (first 8192B) ---\nwould install @openai/codex\n"
                             "Authorization: Bearer <redacted>\n"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[SKIP] codex_spawn_ok"),
            Row("[SKIP]", "codex_spawn_ok", "Skipped: codex binary not found"));
  EXPECT_EQ(DoctorSandbox::Line(out, "[SKIP] spawn_probe_codex"),
            Row("[SKIP]", "spawn_probe_codex", "Skipped: codex binary not found (see codex binary check above)"));
  std::vector<std::string> calls = box.Calls();
  EXPECT_THAT(calls, ::testing::Contains("bun|install|-g|@openai/codex@latest|--dry-run"));
  EXPECT_THAT(calls, ::testing::Contains("stdin=[]"));  // the doctor's own stdin is never handed on
}

// The HTTP checks and the program probes wait together: each tool answers
// --version only once all five have started and the registry has been asked,
// and the registry answers only once all five tools have started. Checks run
// one after the other would each wait for the others until their limits.
TEST(CheckE2E, HttpChecksAndProgramProbesRunTogether) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.ServeHealthyGateway();
  const std::string record = box.Environment().at("LT_RECORD");
  const std::vector<std::string> tools = {"bun", "node", "codex", "git", "lumora"};
  std::string wait = "until [ -e \"$LT_RECORD/registry.asked\" ]";
  for (const std::string& tool : tools) wait += " && [ -e \"$LT_RECORD/started." + tool + "\" ]";
  wait += "; do /bin/sleep 0.01; done";
  for (const std::string& tool : tools) {
    const std::string version = ": > \"$LT_RECORD/started." + tool + "\"; " + wait + "; echo '" + tool + " 1.0.0'";
    box.WriteTool(tool, "case \"$1\" in --version) " + version + " ;; exec) echo pong ;; esac\n");
  }
  box.server().Handle("*", "/registry/@openai/codex", [record, tools](const platform::testing::RecordedRequest&) {
    std::ofstream(record + "/registry.asked").flush();
    // Bounded, so that a doctor that never starts the tools fails the test
    // instead of hanging it; the doctor gives up on the registry first.
    for (int i = 0; i < 3000; ++i) {
      bool started = std::all_of(tools.begin(), tools.end(), [&](const std::string& tool) {
        return std::filesystem::exists(record + "/started." + tool);
      });
      if (started) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FakeResponse::Json("{}");
  });

  auto run = box.Run({"check"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_THAT(run.stdout_text, HasSubstr("\n\nSummary: 18/18 pass, 0 fail, 0 skip\n")) << run.stdout_text;
  EXPECT_EQ(RowIds(run.stdout_text),
            (std::vector<std::string>{"auth_json_exists", "auth_json_valid", "disk_space_lumora_home",
                                      "auth_gateway_reachable", "registry_reachable", "pkg_manager_config_dump",
                                      "path_env_dump", "bun_binary", "bun_spawn_ok", "node_binary", "node_spawn_ok",
                                      "codex_binary", "codex_spawn_ok", "git_binary", "git_spawn_ok", "lumora_binary",
                                      "lumora_spawn_ok", "spawn_probe_codex"}));
  for (const std::string& tool : tools) {
    EXPECT_EQ(DoctorSandbox::Line(run.stdout_text, "[PASS] " + tool + "_spawn_ok"),
              Row("[PASS]", tool + "_spawn_ok", tool + " 1.0.0"));
  }
}

TEST(CheckE2E, CodexDryRunLeavesNoEmptyFolderBehind) {
  DoctorSandbox box;
  box.InstallAllTools();
  std::remove((box.bin() + "/codex").c_str());
  box.WriteHomeFile(".bun/existing/.keep", "");
  std::remove((box.home() + "/.bun/existing/.keep").c_str());  // an empty folder that was there before
  // As the real bun does even in a dry run: its folders appear; the cache
  // gets a file.
  box.WriteTool("bun",
                "if [ \"$1\" = --version ]; then echo 'bun 1.0.0'; exit 0; fi\n"
                "/bin/mkdir -p \"$HOME/.bun/bin\" \"$HOME/.bun/install/global/node_modules/.bin\" "
                "\"$HOME/.bun/install/cache\"\n"
                ": > \"$HOME/.bun/install/cache/manifest\"\n");
  for (int run = 0; run < 2; ++run) {
    auto result = box.Run({"check", "--skip-spawn-probe"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(DoctorSandbox::Line(result.stdout_text, "[PASS] path_env_dump"),
              Row("[PASS]", "path_env_dump", "PATH has 2 entries; all known extra dirs present"))
        << result.stdout_text;
  }
  struct stat st {};
  EXPECT_NE(stat((box.home() + "/.bun/bin").c_str(), &st), 0);
  EXPECT_NE(stat((box.home() + "/.bun/install/global").c_str(), &st), 0);
  EXPECT_EQ(stat((box.home() + "/.bun/install/cache/manifest").c_str(), &st), 0);
  EXPECT_EQ(stat((box.home() + "/.bun/existing").c_str(), &st), 0);
}

TEST(CheckE2E, AuthRejectionNamesTheLeakingVariablesWithShortPreviews) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  box.WriteTool("codex",
                "[ \"$1\" = --version ] && { echo 'codex-cli 0.9.0'; exit 0; }\n"
                "echo 'Error: 401 Unauthorized' >&2; exit 1\n");
  box.ServeHealthyGateway();
  box.WriteHomeFile(".zshenv",
                    "# shell setup\n"
                    "if [ -n \"$X\" ]; then\n"
                    "  export CLAUDE_CODE_USE_VERTEX=1\n"
                    "fi\n"
                    "export AWS_BEARER_TOKEN_BEDROCK=\"bedrock-secret-value\"\n");
  auto run = box.Run({"check"}, {{"ANTHROPIC_AUTH_TOKEN", "sk-ant-0123456789abcdef"}});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_THAT(run.stdout_text,
              HasSubstr(Row("[FAIL]", "spawn_probe_codex", "codex spawn probe: auth rejected by gateway") +
                        "\n       remediation: Shell env has `ANTHROPIC_AUTH_TOKEN=sk-a...`. claude/codex prefer it "
                        "over Lumora's injected key. Run `unset ANTHROPIC_AUTH_TOKEN` and also remove any `export "
                        "ANTHROPIC_AUTH_TOKEN=...` line from your shell rc files.\n"
                        "~/.zshenv exports `AWS_BEARER_TOKEN_BEDROCK=bedr...` (leaks into GUI-launched daemon too). "
                        "Edit ~/.zshenv and remove the `export AWS_BEARER_TOKEN_BEDROCK=...` line, then restart the "
                        "Lumora desktop app.\n"));
  EXPECT_THAT(run.stdout_text, Not(HasSubstr("CLAUDE_CODE_USE_VERTEX")));
  EXPECT_THAT(run.stdout_text, HasSubstr("Summary: 17/18 pass, 1 fail, 0 skip"));
}

TEST(CheckE2E, GatewayFailuresAreReportedAndMaskedInTheLog) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  const std::string secret_body =
      "bad key lm-0123456789abcdef0123 sent as Bearer abcdefghijklmnopqrstuvwxyz; vendor sk-ABCDEFGHIJKLMNOPQRSTUV";
  box.server().Respond("POST", "/llm/v1/chat/completions", FakeResponse::Text(secret_body, 401));
  box.server().Respond("GET", "/llm/v1/models", FakeResponse::Text("boom", 500));
  box.server().Respond("*", "/registry/@openai/codex", FakeResponse::Text("", 404));
  auto run = box.Run({"check"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string& out = run.stdout_text;
  const std::string llm = box.server().Url("/llm");
  EXPECT_THAT(out, HasSubstr(Row("[FAIL]", "auth_gateway_reachable",
                                 "POST " + llm + "/v1/chat/completions -> 401 Unauthorized") +
                             "\n       error: " + secret_body +
                             "\n       remediation: Authentication was rejected; re-sign-in via Lumora desktop to "
                             "refresh ~/.lumora/auth.json\n"));
  EXPECT_THAT(DoctorSandbox::Line(out, "[PASS] registry_reachable"), HasSubstr(" -> 404 in "));
  EXPECT_THAT(out, HasSubstr(Row("[SKIP]", "spawn_probe", "Skipped: gateway returned no usable models") +
                             "\n       error: " + llm +
                             "/v1/models -> 500 Internal Server Error: boom"
                             "\n       remediation: Verify the gateway list at /v1/models is populated; run doctor's "
                             "gateway check\n"));
  std::string log = box.SessionLogs();
  EXPECT_THAT(log, HasSubstr("       error: bad key (redacted) sent as (redacted); vendor (redacted)\n"));
  EXPECT_THAT(log, Not(HasSubstr("abcdefghijklmnopqrstuvwxyz")));
}

TEST(CheckE2E, SecretsTheDoctorKnowsAreMaskedOnTheTerminalAndInTheLog) {
  DoctorSandbox box;
  const std::string token = "tok-5hort+b64==";  // no pattern mask would catch it
  const std::string base = box.server().Url("/llm/");
  const std::string with_user = "http://someone:pa55word@" + base.substr(std::string("http://").size());
  box.WriteAuth(R"({"token":")" + token + R"(","base_url":")" + with_user + R"("})");
  box.InstallAllTools();
  // A gateway that echoes the request's credentials in its error body.
  box.server().Respond("POST", "/llm/v1/chat/completions",
                       FakeResponse::Text("denied: Authorization: Bearer " + token, 401));
  box.server().Respond("GET", "/llm/v1/models", FakeResponse::Text("denied " + token, 403));
  auto run = box.Run({"check"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (const std::string& text : {run.stdout_text, box.SessionLogs()}) {
    EXPECT_THAT(text, Not(HasSubstr(token)));
    EXPECT_THAT(text, Not(HasSubstr("pa55word")));
    EXPECT_THAT(text, HasSubstr("       error: denied: Authorization: Bearer (redacted)\n"));
    EXPECT_THAT(text, HasSubstr("base_url=http://<redacted>@127.0.0.1:"));
  }
}

TEST(CheckE2E, TokenThatIsNoHeaderValueIsNeverSent) {
  DoctorSandbox box;
  box.WriteAuth(R"({"token":"lm-abc\r\nX-Injected: 1","base_url":")" + box.GatewayBase() + R"("})");
  box.InstallAllTools();
  box.ServeHealthyGateway();
  auto run = box.Run({"check"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string detail =
      "auth.json token is not a valid HTTP header value (it contains a line break or control character); not sent";
  EXPECT_EQ(DoctorSandbox::Line(run.stdout_text, "[FAIL] auth_gateway_reachable"),
            Row("[FAIL]", "auth_gateway_reachable", detail));
  EXPECT_EQ(DoctorSandbox::Line(run.stdout_text, "[FAIL] spawn_probe"), Row("[FAIL]", "spawn_probe", detail));
  for (const auto& request : box.server().requests()) EXPECT_THAT(request.path, Not(StartsWith("/llm")));
}

TEST(CheckE2E, ProbeFlags) {
  DoctorSandbox box;
  box.WriteValidAuth();
  box.InstallAllTools();
  box.ServeHealthyGateway();
  auto skip_all = box.Run({"check", "--skip-spawn-probe", "--skip-codex"});
  ASSERT_EQ(skip_all.exit_code, 0);
  EXPECT_EQ(DoctorSandbox::Line(skip_all.stdout_text, "[SKIP] spawn_probe"),
            Row("[SKIP]", "spawn_probe", "Skipped: --skip-spawn-probe"));
  for (const auto& request : box.server().requests()) EXPECT_NE(request.path, "/llm/v1/models");

  // --skip-codex leaves out the codex spawn probe only: codex's own rows
  // still run.
  auto skip_codex = box.Run({"check", "--skip-codex"});
  ASSERT_EQ(skip_codex.exit_code, 0);
  EXPECT_EQ(DoctorSandbox::Line(skip_codex.stdout_text, "[SKIP] spawn_probe_codex"),
            Row("[SKIP]", "spawn_probe_codex", "Skipped: --skip-codex"));
  EXPECT_THAT(DoctorSandbox::Line(skip_codex.stdout_text, "[PASS] codex_binary"), Not(IsEmpty()));
  EXPECT_THAT(DoctorSandbox::Line(skip_codex.stdout_text, "[PASS] codex_spawn_ok"), Not(IsEmpty()));
  bool listed = false;
  for (const auto& request : box.server().requests()) listed = listed || request.path == "/llm/v1/models";
  EXPECT_TRUE(listed);
  for (const std::string& call : box.Calls()) EXPECT_THAT(call, Not(StartsWith("codex|exec")));
}

}  // namespace
}  // namespace lumora_doctor::testing
