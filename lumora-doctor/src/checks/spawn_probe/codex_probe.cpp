#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora-doctor/src/checks/spawn_probe/codex_output.h"
#include "lumora-doctor/src/checks/spawn_probe/gateway_answer.h"
#include "lumora-doctor/src/checks/spawn_probe/root_cause.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "lumora-doctor/src/probing/scratch_folder.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/text/utf8.h"
#include "platform/text/visible_text.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

constexpr const char* kId = "spawn_probe_codex";
constexpr report::CheckCategory kCategory = report::CheckCategory::kConditionalRequired;
constexpr size_t kExcerptChars = 200;
// The auth markers that name the key as wrong, whatever the status.
constexpr std::array<std::string_view, 3> kWrongKeyMarkers = {"invalid_api_key", "invalid api key",
                                                              "authentication failed"};
// The reason phrase of a 401 ("401 Unauthorized"), the other auth marker.
constexpr std::array<std::string_view, 1> kUnauthorizedMarkers = {"unauthorized"};
// Codex 0.177.3 does not give up on a gateway it cannot connect to: it says
// it is waiting for the network until the probe's limit.
constexpr std::array<std::string_view, 6> kNetworkMarkers = {"econnrefused", "enotfound", "getaddrinfo",
                                                             "timeout",      "timed out", "waiting for network"};

constexpr const char* kRefusedHint =
    "The gateway refused codex's request; its answer quoted in this row says why (often the model or the account's "
    "plan)";
constexpr const char* kRateLimitedHint =
    "The gateway is limiting requests for this key; wait a few minutes, then run the doctor again";
constexpr const char* kServerErrorHint =
    "The gateway failed to answer codex; run the doctor again later, and tell the gateway's operators if it persists";
constexpr const char* kCodexErrorHint =
    "Codex started and sent its request; the error quoted in this row says what failed";
constexpr const char* kScratchHint = "TMPDIR (else /tmp) must name an existing folder you can write to";

// The child starts in another folder: a relative program path is made
// absolute against ours first (a bare name is still looked up on PATH).
std::string AbsoluteProgram(const std::string& program) {
  if (program.empty() || program.front() == '/' || program.find('/') == std::string::npos) return program;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(program, ec);
  return ec ? program : absolute.string();
}

template <size_t N>
bool ContainsAny(const std::string& haystack, const std::array<std::string_view, N>& needles) {
  for (std::string_view needle : needles) {
    if (haystack.find(needle) != std::string::npos) return true;
  }
  return false;
}

report::CheckResult NetworkRow(const std::string& excerpt) {
  return report::CheckFail(kId, kCategory, "codex spawn probe: network error reaching gateway")
      .WithStderrTail(excerpt)
      .WithHint("See auth_gateway_reachable check above for details");
}

// Whether codex's output (`markers`, lower-cased) tells that the gateway
// rejected the key. Where codex reports the gateway's answer with a status
// other than 401, "Unauthorized" in it is the gateway's own word for a
// refusal ("403 Forbidden: Unauthorized: this key cannot use model ..."),
// which that answer's row quotes; only a marker that names the key as wrong
// makes it an auth rejection then.
bool AuthRejected(const std::string& markers, const std::optional<GatewayAnswer>& answer) {
  if (ContainsAny(markers, kWrongKeyMarkers)) return true;
  return (!answer.has_value() || answer->status == 401) && ContainsAny(markers, kUnauthorizedMarkers);
}

const char* HintFor(GatewayAnswerKind kind) {
  switch (kind) {
    case GatewayAnswerKind::kRateLimited: return kRateLimitedHint;
    case GatewayAnswerKind::kServerError: return kServerErrorHint;
    case GatewayAnswerKind::kRefused: break;
  }
  return kRefusedHint;
}

// What of a failed probe's output tells what failed (ClassifyCodexProbe
// says which), from masked text: `failed` are the error lines of `said`,
// which is `stderr_text` past codex's chatter.
std::string OutputExcerpt(const std::vector<std::string>& failed, const std::string& said,
                          const std::string& stdout_text, const std::string& stderr_text) {
  std::string errors;
  for (const std::string& line : failed) errors += line;
  for (const std::string* source : std::array<const std::string*, 4>{&errors, &said, &stdout_text, &stderr_text}) {
    if (!platform::text::TrimSpace(*source).empty()) return probing::LastLinesWithin(*source, kExcerptChars);
  }
  return probing::LastLinesWithin(stdout_text, kExcerptChars);
}

}  // namespace

std::vector<std::string> CodexProbeArgs(const std::string& base, const std::string& model) {
  // Settings, not flags: a codex that does not know one ignores it rather
  // than refusing to start. The shell tool runs commands and reads files; the
  // image tool reads files; a read-only sandbox without approvals refuses
  // the file-patch tool.
  return {"exec",    "--skip-git-repo-check",
          "-c",      "features.shell_tool=false",
          "-c",      "features.view_image=false",
          "-c",      "sandbox_mode=\"read-only\"",
          "-c",      "approval_policy=\"never\"",
          "-c",      "model_provider=\"lumora\"",
          "-c",      "model_providers.lumora.name=\"Lumora\"",
          "-c",      "model_providers.lumora.base_url=\"" + base + "/v1\"",
          "-c",      "model_providers.lumora.env_key=\"LUMORA_API_KEY\"",
          "--model", model,
          "ping"};
}

CodexCapture RunCodexProbe(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, std::chrono::milliseconds limit,
                           const platform::cancel::Context& stop, probing::ScratchFolders& scratch_folders) {
  CodexCapture capture;
  probing::ScratchFolder scratch(scratch_folders);
  platform::Result<std::string> work = scratch.Make("work");
  platform::Result<std::string> home = work.ok() ? scratch.Make("codex-home") : work;
  if (!home.ok()) {
    capture.scratch_error = home.error().text();
    return capture;
  }
  probing::ProbeCommand command{AbsoluteProgram(program), args, env, true, *work, stop};
  command.env["CODEX_HOME"] = *home;
  probing::ProbeRun run = probing::RunProbe(command, limit);
  switch (run.end) {
    case probing::ProbeEnd::kSpawnFailed:
      capture.not_found = run.not_found;
      capture.stderr_text = "spawn error: " + run.error;
      return capture;
    case probing::ProbeEnd::kWaitFailed: capture.stderr_text = "wait error: " + run.error; return capture;
    case probing::ProbeEnd::kTimedOut: capture.timed_out = true; break;
    case probing::ProbeEnd::kExited: break;
  }
  capture.stdout_text = std::move(run.stdout_text);
  capture.stderr_text = std::move(run.stderr_text);
  capture.success = run.success();
  return capture;
}

report::CheckResult ClassifyCodexProbe(const CodexCapture& capture, const std::map<std::string, std::string>& env,
                                       long long limit_seconds) {
  if (capture.not_found) return report::CheckSkip(kId, kCategory, "Skipped: codex binary not found (see binary check)");
  if (!capture.scratch_error.empty()) {
    return report::CheckFail(kId, kCategory,
                             "codex spawn probe: could not make its scratch folder: " +
                                 platform::text::MakeVisible(capture.scratch_error))
        .WithHint(kScratchHint);
  }
  if (capture.success && !platform::text::TrimSpace(capture.stdout_text).empty()) {
    return report::CheckPass(kId, kCategory, "codex spawn probe: ok");
  }
  // Never shown: what codex said about itself first must not decide the row.
  const std::string markers =
      platform::text::AsciiLower(WithoutCodexChatter(capture.stderr_text) + "\n" + capture.stdout_text);
  // A rejected key is often quoted back: masked before anything is cut, or
  // a cut could leave most of it where no later mask finds it.
  platform::text::KnownSecrets keys = redaction::MakeSessionSecrets();
  for (const auto& [name, value] : env) {
    if (name.ends_with("_API_KEY")) keys.Add(value);
  }
  const std::string errors = redaction::Redact(keys.Mask(capture.stderr_text));
  const std::string said = WithoutCodexChatter(errors);
  const std::vector<std::string> failed = CodexErrorLines(said);
  const std::string excerpt = OutputExcerpt(failed, said, redaction::Redact(keys.Mask(capture.stdout_text)), errors);

  if (capture.timed_out) {
    if (ContainsAny(markers, kNetworkMarkers)) return NetworkRow(excerpt);
    report::CheckResult row =
        report::CheckFail(kId, kCategory, "codex spawn probe: timed out after " + std::to_string(limit_seconds) + "s");
    row.WithHint("Run `codex exec ping` manually; check network and codex --version");
    if (!failed.empty()) row.WithStderrTail(excerpt);
    return row;
  }
  std::string_view last_error = failed.empty() ? std::string_view() : ErrorMessage(failed.back());
  const std::optional<GatewayAnswer> answer = ReadGatewayAnswer(last_error);
  if (AuthRejected(markers, answer)) {
    return report::CheckFail(kId, kCategory, "codex spawn probe: auth rejected by gateway")
        .WithStderrTail(excerpt)
        .WithHint(FindRootCause(env, keys));
  }
  if (answer) {
    return report::CheckFail(kId, kCategory, "codex spawn probe: " + answer->summary)
        .WithStderrTail(excerpt)
        .WithHint(HintFor(answer->kind));
  }
  if (ContainsAny(markers, kNetworkMarkers)) return NetworkRow(excerpt);
  if (!failed.empty()) {
    return report::CheckFail(kId, kCategory, "codex spawn probe: codex reported an error: " + QuotedMessage(last_error))
        .WithStderrTail(excerpt)
        .WithHint(kCodexErrorHint);
  }
  return report::CheckFail(kId, kCategory, "codex spawn probe: unexpected output (version mismatch?)")
      .WithStderrTail(excerpt)
      .WithHint("Run `which codex && codex --version` to confirm the expected CLI is invoked");
}

}  // namespace lumora_doctor::checks::spawn_probe
