#include "lumora-doctor/src/checks/spawn_probe/codex_probe.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "lumora-doctor/src/checks/spawn_probe/root_cause.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "lumora-doctor/src/probing/scratch_folder.h"

#include "lumora-doctor/src/redaction/session_secrets.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks::spawn_probe {
namespace {

using report::CheckCategory;

constexpr const char* kId = "spawn_probe_codex";
constexpr std::array<std::string_view, 5> kAuthMarkers = {"invalid_api_key", "invalid api key", "unauthorized",
                                                          "401 unauthorized", "authentication failed"};
constexpr std::array<std::string_view, 5> kNetworkMarkers = {"econnrefused", "enotfound", "getaddrinfo", "timeout",
                                                             "timed out"};

// How codex's warnings about its own set-up begin: whole words up to the
// colon, so that no answer of the gateway is taken for one. The probe's
// codex home of its own, in a temporary folder, provokes the first.
constexpr std::array<std::string_view, 1> kCodexStartupWarnings = {
    "WARNING: proceeding, even though we could not create PATH aliases:"};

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
    capture.stderr_text = "spawn error: " + home.error().text();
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
    case probing::ProbeEnd::kTimedOut: capture.timed_out = true; return capture;
    case probing::ProbeEnd::kExited: break;
  }
  capture.stdout_text = std::move(run.stdout_text);
  capture.stderr_text = std::move(run.stderr_text);
  capture.success = run.success();
  return capture;
}

std::string OutputExcerpt(const std::string& stderr_text, const std::string& stdout_text) {
  const std::string& source = platform::text::TrimSpace(stderr_text).empty() ? stdout_text : stderr_text;
  return std::string(platform::text::TruncateRunes(source, 200));
}

std::string WithoutCodexStartupWarnings(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, end - at);
    bool warning = false;
    for (std::string_view start : kCodexStartupWarnings) warning = warning || line.starts_with(start);
    if (!warning) kept += line;
    at = end;
  }
  return kept;
}

report::CheckResult ClassifyCodexProbe(const CodexCapture& capture, const std::map<std::string, std::string>& env,
                                       long long limit_seconds) {
  if (capture.not_found) {
    return report::CheckSkip(kId, report::CheckCategory::kConditionalRequired,
                             "Skipped: codex binary not found (see binary check)");
  }
  if (capture.timed_out) {
    return report::CheckFail(kId, report::CheckCategory::kConditionalRequired,
                             "codex spawn probe: timed out after " + std::to_string(limit_seconds) + "s")
        .WithHint("Run `codex exec ping` manually; check network and codex --version");
  }
  if (capture.success && !platform::text::TrimSpace(capture.stdout_text).empty()) {
    return report::CheckPass(kId, report::CheckCategory::kConditionalRequired, "codex spawn probe: ok");
  }
  // Codex's warnings about its own set-up come first whatever failed: what
  // failed is in the lines after them.
  std::string combined =
      platform::text::AsciiLower(WithoutCodexStartupWarnings(capture.stderr_text) + "\n" + capture.stdout_text);
  // A rejected key is often quoted back: masked before the excerpt is cut,
  // or the cut could leave most of it where no later mask finds it.
  platform::text::KnownSecrets keys = redaction::MakeSessionSecrets();
  for (const auto& [name, value] : env) {
    if (name.ends_with("_API_KEY")) keys.Add(value);
  }
  std::string masked_errors = keys.Mask(capture.stderr_text);
  std::string masked_output = keys.Mask(capture.stdout_text);
  std::string errors = WithoutCodexStartupWarnings(masked_errors);
  bool said_more = !platform::text::TrimSpace(errors).empty() || !platform::text::TrimSpace(masked_output).empty();
  std::string excerpt = OutputExcerpt(said_more ? errors : masked_errors, masked_output);
  if (ContainsAny(combined, kAuthMarkers)) {
    return report::CheckFail(kId, report::CheckCategory::kConditionalRequired,
                             "codex spawn probe: auth rejected by gateway")
        .WithStderrTail(excerpt)
        .WithHint(FindRootCause(env, keys));
  }
  if (ContainsAny(combined, kNetworkMarkers)) {
    return report::CheckFail(kId, report::CheckCategory::kConditionalRequired,
                             "codex spawn probe: network error reaching gateway")
        .WithStderrTail(excerpt)
        .WithHint("See auth_gateway_reachable check above for details");
  }
  return report::CheckFail(kId, report::CheckCategory::kConditionalRequired,
                           "codex spawn probe: unexpected output (version mismatch?)")
      .WithStderrTail(excerpt)
      .WithHint("Run `which codex && codex --version` to confirm the expected CLI is invoked");
}

}  // namespace lumora_doctor::checks::spawn_probe
