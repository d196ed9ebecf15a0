/*
 * Checks the external programs in BinaryRows order, giving each one a `_binary` row for where it
 * was found and exactly one `_spawn_ok` row for running it with --version. The other tools are
 * found with LookupWithExtraDirs; codex comes from LoadInstallState instead, is validated within
 * its help-probe limit and needs LaunchForm to say how it can be started. When codex is not usable
 * and bun is found, a bun install dry run row follows. The rows built here are kOptional, and the
 * caller's Limits bound every probe.
 */
#include "lumora-doctor/src/diagnostics/binary.h"

#include <sys/stat.h>

#include <optional>

#include "lumora-doctor/src/diagnostics/exec_lookup.h"
#include "lumora-doctor/src/diagnostics/install_dryrun.h"
#include "lumora-doctor/src/diagnostics/install_state.h"
#include "lumora-doctor/src/diagnostics/output_cut.h"
#include "lumora-doctor/src/diagnostics/path_util.h"
#include "lumora-doctor/src/diagnostics/probe_command.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::diagnostics {
namespace {

using core::CheckCategory;
using core::CheckResult;

// ProbeBinaryVersion keeps at most this many bytes of a failing run's standard error, taken from
// its end.
constexpr size_t kStderrTailBytes = 2000;

std::string FirstLineTrimmed(const std::string& text) {
  // With no line feed, find gives npos and substr keeps the whole text; "  v1.2\nmore" gives
  // "v1.2".
  return std::string(platform::text::TrimSpace(std::string_view(text).substr(0, text.find('\n'))));
}

// Used whenever the binary row did not pass, so that the program still gets its spawn row.
CheckResult SkipSpawn(const BinaryRow& row) {
  return core::CheckSkip(row.name + "_spawn_ok", CheckCategory::kOptional, "Skipped: " + row.name + " binary not found")
      .WithHint(row.install_hint);
}

// Whether the codex program can be started as it stands: a path must be a
// regular file that is a .js entry point or executable; a bare name must be
// found in the provider's PATH when it sets one, else on the process PATH.
bool CodexProgramUsable(const std::string& program) {
  EnvMap env = ProviderEnv("codex");
  std::string text = platform::text::ToValidUtf8(program);
  // Any slash or backslash marks a path; the test runs on a copy made valid UTF-8, but the
  // original bytes are resolved.
  if (text.find_first_of("/\\") != std::string::npos) {
    std::string resolved = CanonicalOr(program);
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A .js entry point needs no execute bit because it is launched through node; any other file
    // passes with any one of the owner, group or other execute bits.
    return EndsWithJs(resolved) || (st.st_mode & 0111) != 0;
  }
  std::optional<std::vector<std::string>> dirs = ProviderPathDirs(env);
  // When the provider sets no PATH, the empty list finds nothing and the process PATH is searched
  // next; when the provider does set one, a miss there is final.
  if (FindInDirs(program, dirs.value_or(std::vector<std::string>{}))) return true;
  if (dirs) return false;
  return FindExecutable(program).has_value();
}

CheckResult CodexBinary(const BinaryRow& row, const std::optional<CodexCommand>& codex, const Limits& limits) {
  const std::string id = row.name + "_binary";
  if (!codex) {
    return core::CheckFail(id, CheckCategory::kOptional, row.name + " not found in PATH, install-state, or override")
        .WithHint(row.install_hint);
  }
  // A deferred verdict means the program is not judged here, so the row is a skip rather than a
  // fail.
  if (ValidateCodexCandidate(codex->program, limits.codex_help) == CandidateVerdict::kDeferred) {
    return core::CheckSkip(id, CheckCategory::kOptional,
                           "Skipped: " + row.name + " at `" + codex->program + "` (" + std::string(kDeferredVerdictText) +
                               "); daemon launches it via its bundled Electron runtime");
  }
  if (CodexProgramUsable(codex->program)) return core::CheckPass(id, CheckCategory::kOptional, codex->program);
  return core::CheckFail(id, CheckCategory::kOptional,
                         row.name + " resolved to `" + codex->program + "` but the path doesn't exist or isn't executable")
      .WithHint(row.install_hint);
}

void AppendCodexRow(const BinaryRow& row, const std::vector<std::string>& extra_dirs, const Limits& limits,
                    std::vector<CheckResult>* out) {
  // The codex command is looked up once and serves both the binary row and the launch of the
  // version probe.
  std::optional<CodexCommand> codex = LoadInstallState(extra_dirs, limits.codex_help);
  out->push_back(CodexBinary(row, codex, limits));
  // After a failed or skipped binary row the version probe is not run, and the bun dry run only
  // reports what an install would do.
  if (out->back().status != core::CheckStatus::kPass) {
    out->push_back(SkipSpawn(row));
    if (auto bun = LookupWithExtraDirs("bun", extra_dirs)) out->push_back(InstallCodexWithBun(*bun, limits.codex_install));
    return;
  }
  // LaunchForm gives no launch for a .js entry point when node cannot be found, which the skip
  // detail below reports.
  std::optional<Launch> launch = LaunchForm(*codex, {"--version"});
  if (!launch) {
    out->push_back(core::CheckSkip(row.name + "_spawn_ok", CheckCategory::kOptional,
                                   "Skipped: " + row.name +
                                       " is a .js entrypoint and `node` is not on PATH; daemon launches it via its "
                                       "bundled Electron runtime"));
    return;
  }
  // Runs with the codex provider's environment, while the other tools pass an empty env.
  VersionProbe probe{row.name, launch->program, launch->args, ProviderEnv("codex"), row.install_hint};
  out->push_back(ProbeBinaryVersion(probe, limits.version_probe));
}

void AppendToolRow(const BinaryRow& row, const std::vector<std::string>& extra_dirs, const Limits& limits,
                   std::vector<CheckResult>* out) {
  std::optional<std::string> path = LookupWithExtraDirs(row.name, extra_dirs);
  if (!path) {
    out->push_back(core::CheckFail(row.name + "_binary", CheckCategory::kOptional,
                                   row.name + " not found in PATH or known extra dirs")
                       .WithHint(row.install_hint));
    out->push_back(SkipSpawn(row));
    return;
  }
  // The shown path is made valid UTF-8 for the report, while the probe below runs the original
  // path bytes.
  out->push_back(core::CheckPass(row.name + "_binary", CheckCategory::kOptional, platform::text::ToValidUtf8(*path)));
  out->push_back(ProbeBinaryVersion({row.name, *path, {"--version"}, {}, row.install_hint}, limits.version_probe));
}

}  // namespace

const std::vector<BinaryRow>& BinaryRows() {
  // The order here is the order of the rows in the report; the static vector is built once, on the
  // first call.
  static const std::vector<BinaryRow> rows = {
      {"bun", "curl -fsSL https://bun.sh/install | bash (POSIX) / scoop install bun (Windows)"},
      {"node", "https://nodejs.org/ or scoop install nodejs-lts / brew install node"},
      {"codex", "bun install -g @openai/codex"},
      {"git", "winget install Git.Git / brew install git (Linux: apt install git)"},
      {"lumora", "Install via Lumora desktop: Settings \xe2\x86\x92 Install CLI"},
  };
  return rows;
}

CheckResult ProbeBinaryVersion(const VersionProbe& probe, std::chrono::milliseconds limit) {
  const std::string id = probe.name + "_spawn_ok";
  ProbeRun run = RunProbe(ProbeCommand{probe.program, probe.args, probe.env, false}, limit);
  // Each way a probe can end other than a normal exit becomes a fail row, and only kExited goes on
  // to the exit code test.
  switch (run.end) {
    case ProbeEnd::kTimedOut:
      return core::CheckFail(id, CheckCategory::kOptional,
                             probe.name + " --version timed out after " + std::to_string(LimitSeconds(limit)) + "s")
          .WithHint(probe.install_hint);
    case ProbeEnd::kSpawnFailed:
    case ProbeEnd::kWaitFailed:
      return core::CheckFail(id, CheckCategory::kOptional, probe.name + " --version failed to spawn")
          .WithError(run.error)
          .WithHint(probe.install_hint);
    case ProbeEnd::kExited: break;
  }
  // An unsuccessful exit keeps the last kStderrTailBytes of standard error as the tail.
  if (!run.success()) {
    return core::CheckFail(id, CheckCategory::kOptional,
                           probe.name + " --version exited with code " + ExitCodeText(run.exit_code))
        .WithStderrTail(KeepTail(run.stderr_text, kStderrTailBytes))
        .WithHint(probe.install_hint);
  }
  // Standard error is used when standard output is only white space, so a version printed there
  // still shows.
  const std::string& source = platform::text::TrimSpace(run.stdout_text).empty() ? run.stderr_text : run.stdout_text;
  return core::CheckPass(id, CheckCategory::kOptional, FirstLineTrimmed(source));
}

std::vector<CheckResult> CheckBinaries(const std::vector<std::string>& extra_dirs, const Limits& limits) {
  std::vector<CheckResult> out;
  for (const BinaryRow& row : BinaryRows()) {
    // codex is matched by name to take its own path through install state and LaunchForm.
    if (row.name == "codex") {
      AppendCodexRow(row, extra_dirs, limits, &out);
    } else {
      AppendToolRow(row, extra_dirs, limits, &out);
    }
  }
  return out;
}

}  // namespace lumora_doctor::diagnostics
