/*
 * Tests the codex spawn probe from the environment it gets to the row it yields. BuildCodexEnv and
 * ProbeChildEnv are checked for the variables they drop, blank and force. CodexProbeArgs is
 * checked for its exact argument list. ClassifyCodexProbe is run on hand-built captures and on
 * recorded captures of the real codex read through ReadCodexCapture. RunCodexProbe runs small
 * shell scripts written to a temporary folder: they report their environment, working folder and
 * codex home, or hang, are missing, or are not executable. Each RunCodexProbe test builds its own
 * ScratchFolders and a default Context, so no test relies on another's scratch state.
 */
#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "lumora-doctor/src/checks/spawn_probe/codex_env.h"
#include "lumora-doctor/testing/codex_captures.h"
#include "lumora-doctor/testing/scoped_env.h"
#include "platform/testing/program.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

using report::CheckStatus;
using std::chrono::milliseconds;

// The first map is the base environment and the second the overlay; the overlay's stale
// OPENAI_API_KEY must lose to the token given last.
TEST(CodexEnvTest, OverlayRemovalAndForcedValues) {
  EnvMap env = BuildCodexEnv({{"CLAUDECODE", "1"}, {"https_proxy", "http://p"}, {"KEEP", "k"}},
                             {{"HTTP_PROXY", "http://corp"}, {"OPENAI_API_KEY", "stale"}, {"EXTRA", "e"}},
                             "http://gw/llm", "tok");
  // CLAUDECODE is removed outright, not blanked.
  EXPECT_EQ(env.count("CLAUDECODE"), 0u);
  // Proxy variables are kept as empty strings, whether they came from the base (https_proxy) or
  // the overlay (HTTP_PROXY).
  EXPECT_EQ(env["https_proxy"], "");
  EXPECT_EQ(env["HTTP_PROXY"], "");
  EXPECT_EQ(env["OPENAI_API_KEY"], "tok");
  EXPECT_EQ(env["LUMORA_API_KEY"], "tok");
  // The base URL is passed as given; only CodexProbeArgs appends "/v1" for codex's provider.
  EXPECT_EQ(env["OPENAI_BASE_URL"], "http://gw/llm");
  EXPECT_EQ(env["EXTRA"], "e");
  EXPECT_EQ(env["KEEP"], "k");
}

// The probe's gateway answers it: the child learns nothing of the doctor's
// environment beyond what a program needs, and codex runs no tool for it.
TEST(CodexEnvTest, TheProbesChildGetsOnlyWhatCodexNeedsAndNoTools) {
  // AWS_SECRET_ACCESS_KEY and KEEP stand for base variables the child must not see, while HOME,
  // PATH and SSL_CERT_FILE are the kind it needs.
  EnvMap env = BuildCodexEnv({{"HOME", "/h"},
                              {"PATH", "/bin"},
                              {"AWS_SECRET_ACCESS_KEY", "s"},
                              {"KEEP", "k"},
                              {"SSL_CERT_FILE", "/ca.pem"},
                              {"https_proxy", "http://p"}},
                             {{"EXTRA", "e"}, {"OPENAI_API_KEY", "stale"}}, "http://gw/llm", "tok");
  // KEEP survives BuildCodexEnv but not ProbeChildEnv, while EXTRA stays because it is in the
  // overlay passed again here. The expected map lists keys in std::map order, so upper-case names
  // sort before the lower-case proxy names. Both spellings of each proxy variable come out blank.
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
  // Each setting is a separate "-c" and its value. String values carry their own double quotes,
  // booleans do not, and "ping" must come last as the prompt.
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

// Each capture is listed in CodexCapture's field order: stdout, stderr, success, timed_out,
// not_found, scratch_error. In "stdout when stderr is blank", stderr " \n" is blank, so the
// excerpt falls to the 300-character stdout and keeps its last 200. In "auth wins over network",
// both markers are present and the auth rule comes first. In "blank output", exit 0 with blank
// stdout is not "output", so it is unexpected.
TEST(CodexProbeTest, Classification) {
  struct Case {
    const char* name;
    CodexCapture capture;
    report::CheckStatus status;
    std::string detail;
    // nullopt means the row must carry no excerpt at all, as for a skip or a time-out without
    // error lines.
    std::optional<std::string> tail;
  } cases[] = {
      {"ok", {"pong\n", "", true, false, false, ""}, report::CheckStatus::kPass, "codex spawn probe: ok", std::nullopt},
      {"blank output",
       {"  \n", "", true, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: unexpected output (version mismatch?)",
       "  \n"},
      {"auth",
       {"", "Error: 401 Unauthorized\n", false, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "Error: 401 Unauthorized\n"},
      // A 401 however codex words it, and another status whose message
      // names the key as wrong, are auth rejections; "Unauthorized" in a
      // 403's message is not (TheRowTellsWhatTheRealCodexSaid).
      {"401 at the retry limit",
       {"", "ERROR: exceeded retry limit, last status: 401 Unauthorized\n", false, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "ERROR: exceeded retry limit, last status: 401 Unauthorized\n"},
      {"403 naming the key as wrong",
       {"", "ERROR: unexpected status 403 Forbidden: Invalid API key, url: http://gw/v1/responses\n", false, false,
        false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "ERROR: unexpected status 403 Forbidden: Invalid API key, url: http://gw/v1/responses\n"},
      {"auth wins over network",
       {"timed out", "invalid_api_key", false, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: auth rejected by gateway",
       "invalid_api_key"},
      {"network",
       {"", "connect EConnRefused 127.0.0.1", false, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: network error reaching gateway",
       "connect EConnRefused 127.0.0.1"},
      {"stdout when stderr is blank",
       {std::string(300, 'o'), " \n", false, false, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: unexpected output (version mismatch?)",
       std::string(200, 'o')},
      {"timed out",
       {"", "", false, true, false, ""},
       report::CheckStatus::kFail,
       "codex spawn probe: timed out after 60s",
       std::nullopt},
      {"not found",
       {"", "spawn error: x", false, false, true, ""},
       report::CheckStatus::kSkip,
       "Skipped: codex binary not found (see binary check)",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // No keys are masked here because the environment is empty, and 60 is the number the time-out
    // text names.
    report::CheckResult r = ClassifyCodexProbe(c.capture, {}, 60);
    EXPECT_EQ(r.id, "spawn_probe_codex") << c.name;
    EXPECT_EQ(r.category, report::CheckCategory::kConditionalRequired) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.stderr_tail, c.tail) << c.name;
    // None of these outcomes fill the row's error field; failures are told through status and
    // detail.
    EXPECT_FALSE(r.error.has_value()) << c.name;
  }
}

// A row for each capture of the real codex: what failed, in its own words,
// never its banner, its echoed prompt or its warnings, each line once.
TEST(CodexProbeTest, TheRowTellsWhatTheRealCodexSaid) {
  // Shared by every case where the gateway's answer is quoted, whatever its status.
  const std::string refused_hint =
      "The gateway refused codex's request; its answer quoted in this row says why (often the model or the "
      "account's plan)";
  const struct {
    const char* capture;
    report::CheckStatus status;
    std::string detail;
    std::optional<std::string> tail;
    std::optional<std::string> hint;  // nullopt: not looked at
  } cases[] = {
      {"ok", CheckStatus::kPass, "codex spawn probe: ok", std::nullopt, std::nullopt},
      {"bad-request", CheckStatus::kFail,
       "codex spawn probe: gateway refused the request: Model gpt-test is not offered on the Hobby plan; ask an admin "
       "to enable it",
       "ERROR: {\"error\": {\"message\": \"Model gpt-test is not offered on the Hobby plan; ask an admin to enable "
       "it\", \"type\": \"invalid_request_error\"}}\n",
       refused_hint},
      {"forbidden", CheckStatus::kFail,
       "codex spawn probe: gateway answered 403 Forbidden: Your organisation has not enabled model gpt-test for this "
       "key",
       "ERROR: unexpected status 403 Forbidden: Your organisation has not enabled model gpt-test for this key, url: "
       "http://127.0.0.1:18731/llm/v1/responses\n",
       refused_hint},
      {"rate-limited", CheckStatus::kFail,
       "codex spawn probe: gateway answered 429 Too Many Requests (codex exceeded its retry limit)",
       "ERROR: exceeded retry limit, last status: 429 Too Many Requests\n",
       "The gateway is limiting requests for this key; wait a few minutes, then run the doctor again"},
      {"server-error", CheckStatus::kFail,
       "codex spawn probe: gateway answered with a server error (codex: We\xe2\x80\x99re currently experiencing high "
       "demand, which may cause temporary errors.)",
       "ERROR: We\xe2\x80\x99re currently experiencing high demand, which may cause temporary errors.\n",
       "The gateway failed to answer codex; run the doctor again later, and tell the gateway's operators if it "
       "persists"},
      // The gateway's own "Unauthorized" in a 403's message is shown, as
      // every 403's message is.
      {"forbidden-unauthorized", CheckStatus::kFail,
       "codex spawn probe: gateway answered 403 Forbidden: Unauthorized: this key cannot use model gpt-test",
       "ERROR: unexpected status 403 Forbidden: Unauthorized: this key cannot use model gpt-test, url: "
       "http://127.0.0.1:18731/llm/v1/responses\n",
       refused_hint},
      {"refused-key", CheckStatus::kFail, "codex spawn probe: auth rejected by gateway",
       "ERROR: unexpected status 401 Unauthorized: Incorrect API key provided, url: "
       "http://127.0.0.1:18731/llm/v1/responses\n",
       std::nullopt},
      {"model-not-found", CheckStatus::kFail,
       "codex spawn probe: codex reported an error: The model gpt-test does not exist",
       "ERROR: The model gpt-test does not exist\n",
       "Codex started and sent its request; the error quoted in this row says what failed"},
      // Killed at the probe's limit while it waited for a gateway it could
      // not connect to.
      {"unreachable", CheckStatus::kFail, "codex spawn probe: network error reaching gateway",
       "ERROR: Reconnecting... waiting for network\n", "See auth_gateway_reachable check above for details"},
      // An option it does not know: still a version mismatch, shown by the
      // end of what it said.
      {"unknown-argument", CheckStatus::kFail, "codex spawn probe: unexpected output (version mismatch?)",
       "\n  tip: to pass '--no-such-option' as a value, use '-- --no-such-option'\n\n"
       "Usage: codex exec [OPTIONS] [PROMPT]\n"
       "       codex exec [OPTIONS] <COMMAND> [ARGS]\n\n"
       "For more information, try '--help'.\n",
       "Run `which codex && codex --version` to confirm the expected CLI is invoked"},
  };
  // The key is given so that masking runs over the recorded captures, as it would for the real
  // probe.
  const std::map<std::string, std::string> env = {{"LUMORA_API_KEY", "lm-0123456789abcdef0123456789"}};
  for (const auto& c : cases) {
    lumora_doctor::testing::CodexCaptureFiles files = lumora_doctor::testing::ReadCodexCapture(c.capture);
    // The recorded exit "0" maps to success and "killed" to a time-out; any other exit sets
    // neither, so it is an ordinary failure.
    CodexCapture capture{files.stdout_text, files.stderr_text, files.exit == "0", files.exit == "killed", false, ""};
    report::CheckResult r = ClassifyCodexProbe(capture, env, 60);
    EXPECT_EQ(r.status, c.status) << c.capture;
    EXPECT_EQ(r.detail, c.detail) << c.capture;
    EXPECT_EQ(r.stderr_tail, c.tail) << c.capture;
    // Cases with a nullopt hint are not checked, so they fix no hint text.
    if (c.hint) {
      EXPECT_EQ(r.remediation_hint, c.hint) << c.capture;
    }
  }
}

// Both sides of looking past codex's chatter: a warning that is all codex
// said is still shown; what it said after the warning is shown alone; a
// time-out shows the error lines codex printed before it, if any.
TEST(CodexProbeTest, TheExcerptFallsBackToWhatCodexSaid) {
  // The first line of the real "ok" capture's stderr is codex's warning, kept with its newline. If
  // there were no newline, find would return npos, npos + 1 would wrap to 0, the substring would
  // be empty, and the assertion would fail.
  const std::string ok = lumora_doctor::testing::ReadCodexCapture("ok").stderr_text;
  const std::string warning = ok.substr(0, ok.find('\n') + 1);
  ASSERT_TRUE(warning.starts_with("WARNING: proceeding, even though we could not create PATH aliases: ")) << warning;
  const std::string unexpected = "codex spawn probe: unexpected output (version mismatch?)";
  const struct {
    const char* name;
    CodexCapture capture;
    std::string detail;
    std::optional<std::string> tail;
  } cases[] = {
      {"the warning is all codex said",
       {"", warning, false, false, false, ""},
       unexpected,
       std::string(platform::text::TruncateRunes(warning, 200))},
      {"what it said after the warning",
       {"", warning + "Segmentation fault\n", false, false, false, ""},
       unexpected,
       "Segmentation fault\n"},
      {"on standard output when its error output is chatter",
       {"usage: codex [command]\n", warning, false, false, false, ""},
       unexpected,
       "usage: codex [command]\n"},
      {"a time-out after error lines",
       {"", warning + "ERROR: Reconnecting... 2/5\nERROR: Reconnecting... 2/5\n", false, true, false, ""},
       "codex spawn probe: timed out after 60s",
       "ERROR: Reconnecting... 2/5\n"},
      {"a time-out after a word",
       {"", "still thinking\n", false, true, false, ""},
       "codex spawn probe: timed out after 60s",
       std::nullopt},
  };
  // A warning alone leaves nothing past the chatter, so the excerpt falls back to stderr whole,
  // cut to 200. The duplicated "Reconnecting" line is quoted once. A time-out whose only output is
  // a plain word has no error lines, so it gets no excerpt.
  for (const auto& c : cases) {
    report::CheckResult r = ClassifyCodexProbe(c.capture, {}, 60);
    EXPECT_EQ(r.detail, c.detail) << c.name;
    EXPECT_EQ(r.stderr_tail, c.tail) << c.name;
  }
}

// What codex quotes of the gateway's answer is masked before the row cuts
// or quotes it (the injected key, a URL's user information) and its control
// characters are shown, not obeyed; ordinary words pass unchanged (the
// captures above).
TEST(CodexProbeTest, TheGatewaysWordsAreMaskedAndShownNotObeyed) {
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  const std::string real = lumora_doctor::testing::ReadCodexCapture("forbidden").stderr_text;
  const std::string message = "Your organisation has not enabled model gpt-test for this key";
  ASSERT_NE(real.find(message), std::string::npos);
  // Every occurrence of the message is replaced, and the search resumes after the inserted text. A
  // replacement that contains the message is therefore not scanned again.
  auto with_message = [&](const std::string& replacement) {
    std::string text = real;
    for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + replacement.size())) {
      text.replace(at, message.size(), replacement);
    }
    return CodexCapture{"", text, false, false, false, ""};
  };
  const std::map<std::string, std::string> env = {{"LUMORA_API_KEY", key}};

  // The replacement holds the key, a URL with user information, and an OSC escape sequence ended
  // by BEL.
  report::CheckResult quoted = ClassifyCodexProbe(
      with_message("key " + key + " may not use https://me:pw@mirror.example/x\x1b]0;title\x07"), env, 60);
  EXPECT_EQ(quoted.detail,
            "codex spawn probe: gateway answered 403 Forbidden: key (redacted) may not use "
            "https://<redacted>@mirror.example/x\\x1b]0;title\\x07");
  ASSERT_TRUE(quoted.stderr_tail.has_value());
  // The excerpt is masked the same way but keeps the raw control characters; only the detail shows
  // them as escaped text.
  EXPECT_EQ(*quoted.stderr_tail,
            "ERROR: unexpected status 403 Forbidden: key (redacted) may not use "
            "https://<redacted>@mirror.example/x\x1b]0;title\x07, url: http://127.0.0.1:18731/llm/v1/responses\n");

  // The key where the detail's cut (200 characters from the status on)
  // would fall goes whole.
  std::string long_message(175, 'e');
  long_message += key;
  // The detail's 200 characters start at "403 Forbidden: ", which is 15 characters. The key begins
  // at 15 + 175 = 190, so an unmasked cut would keep 10 of its characters. Masked first, the key
  // becomes "(redacted)" and ends exactly at 200.
  report::CheckResult cut = ClassifyCodexProbe(with_message(long_message), env, 60);
  std::string want = "codex spawn probe: gateway answered 403 Forbidden: ";
  want.append(175, 'e').append("(redacted)");
  EXPECT_EQ(cut.detail, want);
  // value_or covers a row without an excerpt, and neither the key's prefix nor the user
  // information may appear anywhere.
  for (const std::string& text : {quoted.detail, *quoted.stderr_tail, cut.detail, cut.stderr_tail.value_or("")}) {
    EXPECT_EQ(text.find("lm-0"), std::string::npos) << text;
    EXPECT_EQ(text.find("me:pw"), std::string::npos) << text;
  }
}

// The injected key quoted where the excerpt's cut falls is masked whole.
TEST(CodexProbeTest, AQuotedKeyIsMaskedBeforeTheExcerptIsCut) {
  const std::string key = "lm-0123456789abcdef0123456789abcdef01234";
  // The " 401 Unauthorized" ending makes this an auth rejection, so the row carries an excerpt.
  CodexCapture capture{"", std::string(190, 'e') + key + " 401 Unauthorized", false, false, false, ""};
  // HOME is not a *_API_KEY, so its value is not among the masked keys.
  report::CheckResult r = ClassifyCodexProbe(capture, {{"LUMORA_API_KEY", key}, {"HOME", "/home/someone"}}, 60);
  std::string want(190, 'e');  // built apart: g++ 12 misreads the temporary's bounds at -O1
  want += "(redacted)";
  // After masking, the single line is 190 + 10 + 17 = 217 characters, and the excerpt keeps its
  // first 200, ending at "(redacted)". Cutting before masking would have kept 10 raw characters of
  // the key.
  EXPECT_EQ(r.stderr_tail, want);
}

TEST(CodexProbeTest, RunsInAnEmptyScratchFolderWithExactlyTheGivenEnvironment) {
  platform::testing::TempDir dir;
  // The script prints ONLY_THIS and HOME (or "nohome" when unset), then its working folder and the
  // contents of it and of CODEX_HOME. Empty folders print nothing. Last it prints "same-scratch"
  // when both share a parent.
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
  // A final piece without a newline would be dropped, but every line the script prints ends in
  // one.
  for (size_t at = 0, end; (end = ran.stdout_text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(ran.stdout_text.substr(at, end - at));
  }
  // Three lines mean both listings were empty; any file in either folder would add a line.
  ASSERT_EQ(lines.size(), 3u) << ran.stdout_text;
  // "nohome" shows HOME was not inherited: the child got exactly the given map plus CODEX_HOME.
  EXPECT_EQ(lines[0], "x-nohome");
  EXPECT_NE(lines[1].find("/lumora-doctor-"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "same-scratch");
  // The working folder must be gone once RunCodexProbe returns.
  EXPECT_NE(access(lines[1].c_str(), F_OK), 0);

  std::string hung = platform::testing::WriteScript(dir.path(), "hung", "sleep 3\n");
  // The 300 ms limit ends well before the script's three seconds of sleep.
  EXPECT_TRUE(RunCodexProbe(hung, {}, {}, milliseconds(300), never, folders).timed_out);
  EXPECT_TRUE(RunCodexProbe(dir.Join("missing"), {}, {}, milliseconds(1000), never, folders).not_found);

  std::string plain = dir.WriteFile("plain", "not executable");
  // A file that exists but cannot be executed is a spawn error, not a missing program. The
  // classifier would therefore not skip it.
  CodexCapture refused = RunCodexProbe(plain, {}, {}, milliseconds(1000), never, folders);
  EXPECT_FALSE(refused.not_found);
  EXPECT_EQ(refused.stderr_text, "spawn error: permission denied");
}

// TMPDIR naming a folder that does not exist: codex is not started, and the
// row names the folder that could not be made and why.
TEST(CodexProbeTest, AScratchFolderThatCannotBeMadeIsNamed) {
  platform::testing::TempDir dir;
  std::string codex = platform::testing::WriteScript(dir.path(), "codex", "touch \"$0.ran\"\necho pong\n");
  const platform::cancel::Context never;
  probing::ScratchFolders folders;
  CodexCapture capture;
  {
    // TMPDIR points at a folder that does not exist, for this block only, so making the scratch
    // folder fails.
    lumora_doctor::testing::ScopedEnv tmpdir("TMPDIR", dir.Join("missing"));
    capture = RunCodexProbe(codex, {"exec"}, {}, milliseconds(10000), never, folders);
  }

  EXPECT_EQ(capture.scratch_error, "make a temporary folder in " + dir.Join("missing") + ": no such file or directory");
  // The script would leave a ".ran" file beside itself, so its absence proves codex was never
  // started.
  EXPECT_NE(access((codex + ".ran").c_str(), F_OK), 0);
  report::CheckResult row = ClassifyCodexProbe(capture, {}, 60);
  EXPECT_EQ(row.status, CheckStatus::kFail);
  EXPECT_EQ(row.detail, "codex spawn probe: could not make its scratch folder: make a temporary folder in " +
                            dir.Join("missing") + ": no such file or directory");
  EXPECT_EQ(row.remediation_hint, "TMPDIR (else /tmp) must name an existing folder you can write to");
  // A folder name is outside text: shown on one line, not obeyed.
  capture.scratch_error = "mkdir /tmp/a\nb\x1b[2J: no space left on device";
  EXPECT_EQ(ClassifyCodexProbe(capture, {}, 60).detail,
            "codex spawn probe: could not make its scratch folder: mkdir /tmp/a\\nb\\x1b[2J: no space left on device");
}

}  // namespace
}  // namespace lumora_doctor::checks::spawn_probe
