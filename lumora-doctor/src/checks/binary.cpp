/*
 * Runs the optional command-line tool checks. Each row from BinaryRows gets a found/not-found
 * record and a start record, built on its own early-started task, and CheckBinaries collects the
 * tasks' records in row order. Codex takes its own path: it is resolved through the install state,
 * validated, and launched through LaunchForm, and when it is unusable while bun is found the bun
 * install dry run is appended. Every probe shares the caller's Limits, stop context and known
 * secrets, which mask tool output before it is cut.
 */
#include "lumora-doctor/src/checks/binary.h"

#include <sys/stat.h>

#include <future>
#include <optional>

#include "lumora-doctor/src/checks/install_dryrun.h"
#include "lumora-doctor/src/checks/start_early.h"
#include "lumora-doctor/src/lookup/exec_lookup.h"
#include "lumora-doctor/src/lookup/install_state.h"
#include "lumora-doctor/src/lookup/path_util.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {
namespace {

using report::CheckCategory;
using report::CheckResult;

// The most standard error bytes a failed version probe keeps, taken from the end of the output by
// KeepTail.
constexpr size_t kStderrTailBytes = 2000;

// A version line is short; a longer one is cut so that a runaway tool cannot
// fill the report.
constexpr size_t kFirstLineChars = 200;

std::string FirstLineTrimmed(const std::string& text) {
  // Only the text before the first newline counts (all of it when there is none, since npos makes
  // substr take the rest), trimmed of spaces before the character cut.
  std::string_view line = platform::text::TrimSpace(std::string_view(text).substr(0, text.find('\n')));
  std::string_view kept = platform::text::TruncateRunes(line, kFirstLineChars);
  // The marker is added only when the cut removed something, so a line of exactly 200 characters
  // is kept unmarked; e.g. 4,000,000 'a's come out as 200 'a's plus the marker.
  return kept.size() == line.size() ? std::string(line) : std::string(kept) + "\xe2\x80\xa6";
}

// The start record that follows a failed binary row, so every row still yields both of its ids.
report::CheckResult SkipSpawn(const BinaryRow& row) {
  return report::CheckSkip(row.name + "_spawn_ok", report::CheckCategory::kOptional,
                           "Skipped: " + row.name + " binary not found")
      .WithHint(row.install_hint);
}

// Whether the codex program can be started as it stands: a path must be a
// regular file that is a .js entry point or executable; a bare name must be
// found in the provider's PATH when it sets one, else on the process PATH.
bool CodexProgramUsable(const std::string& program) {
  lookup::EnvMap env = lookup::ProviderEnv("codex");
  std::string text = platform::text::ToValidUtf8(program);
  // A slash or backslash marks a path rather than a name to look up; the UTF-8 copy is used only
  // for this test, while stat gets the original bytes.
  if (text.find_first_of("/\\") != std::string::npos) {
    std::string resolved = lookup::CanonicalOr(program);
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Any execute bit (owner, group or other) is enough; a .js entry point needs none because it
    // is started by another program.
    return lookup::EndsWithJs(resolved) || (st.st_mode & 0111) != 0;
  }
  std::optional<std::vector<std::string>> dirs = lookup::ProviderPathDirs(env);
  if (lookup::FindInDirs(program, dirs.value_or(std::vector<std::string>{}))) return true;
  // When the provider sets a PATH, a miss there is final and the process PATH is not consulted.
  if (dirs) return false;
  return lookup::FindExecutable(program).has_value();
}

report::CheckResult CodexBinary(const BinaryRow& row, const std::optional<lookup::CodexCommand>& codex,
                                const Limits& limits) {
  const std::string id = row.name + "_binary";
  if (!codex) {
    return report::CheckFail(id, report::CheckCategory::kOptional,
                             row.name + " not found in PATH, install-state, or override")
        .WithHint(row.install_hint);
  }
  // A deferred verdict means the program cannot be judged by running it here; the row is skipped
  // rather than failed, and AppendCodexRow then handles that skip like a failure.
  if (lookup::ValidateCodexCandidate(codex->program, limits.codex_help, limits.stop) ==
      lookup::CandidateVerdict::kDeferred) {
    return report::CheckSkip(id, report::CheckCategory::kOptional,
                             "Skipped: " + row.name + " at `" + codex->program + "` (" +
                                 std::string(lookup::kDeferredVerdictText) +
                                 "); daemon launches it via its bundled Electron runtime");
  }
  if (CodexProgramUsable(codex->program))
    return report::CheckPass(id, report::CheckCategory::kOptional, codex->program);
  return report::CheckFail(
             id, report::CheckCategory::kOptional,
             row.name + " resolved to `" + codex->program + "` but the path doesn't exist or isn't executable")
      .WithHint(row.install_hint);
}

void AppendCodexRow(const BinaryRow& row, const std::vector<std::string>& extra_dirs, const Limits& limits,
                    const platform::text::KnownSecrets& secrets, std::vector<report::CheckResult>* out) {
  std::optional<lookup::CodexCommand> codex = lookup::LoadInstallState(extra_dirs, limits.codex_help, limits.stop);
  out->push_back(CodexBinary(row, codex, limits));
  // A skip lands here as well as a fail; the bun dry run is added only when bun itself is found,
  // and it makes the eleventh record.
  if (out->back().status != report::CheckStatus::kPass) {
    out->push_back(SkipSpawn(row));
    if (auto bun = lookup::LookupWithExtraDirs("bun", extra_dirs))
      out->push_back(InstallCodexWithBun(*bun, limits.codex_install, limits.stop, secrets));
    return;
  }
  std::optional<lookup::Launch> launch = lookup::LaunchForm(*codex, {"--version"});
  // No launch form means a .js entry point with no node to run it, as the skip text says.
  if (!launch) {
    out->push_back(report::CheckSkip(row.name + "_spawn_ok", report::CheckCategory::kOptional,
                                     "Skipped: " + row.name +
                                         " is a .js entrypoint and `node` is not on PATH; daemon launches it via its "
                                         "bundled Electron runtime"));
    return;
  }
  VersionProbe probe{row.name, launch->program, launch->args, lookup::ProviderEnv("codex"), row.install_hint};
  out->push_back(ProbeBinaryVersion(probe, limits.version_probe, limits.stop, secrets));
}

void AppendToolRow(const BinaryRow& row, const std::vector<std::string>& extra_dirs, const Limits& limits,
                   const platform::text::KnownSecrets& secrets, std::vector<report::CheckResult>* out) {
  std::optional<std::string> path = lookup::LookupWithExtraDirs(row.name, extra_dirs);
  if (!path) {
    out->push_back(report::CheckFail(row.name + "_binary", report::CheckCategory::kOptional,
                                     row.name + " not found in PATH or known extra dirs")
                       .WithHint(row.install_hint));
    out->push_back(SkipSpawn(row));
    return;
  }
  out->push_back(
      report::CheckPass(row.name + "_binary", report::CheckCategory::kOptional, platform::text::ToValidUtf8(*path)));
  out->push_back(ProbeBinaryVersion({row.name, *path, {"--version"}, {}, row.install_hint}, limits.version_probe,
                                    limits.stop, secrets));
}

}  // namespace

const std::vector<BinaryRow>& BinaryRows() {
  static const std::vector<BinaryRow> rows = {
      {"bun", "curl -fsSL https://bun.sh/install | bash (POSIX) / scoop install bun (Windows)"},
      {"node", "https://nodejs.org/ or scoop install nodejs-lts / brew install node"},
      {"codex", "bun install -g @openai/codex"},
      {"git", "winget install Git.Git / brew install git (Linux: apt install git)"},
      {"lumora", "Install via Lumora desktop: Settings \xe2\x86\x92 Install CLI"},
  };
  return rows;
}

report::CheckResult ProbeBinaryVersion(const VersionProbe& probe, std::chrono::milliseconds limit,
                                       const platform::cancel::Context& stop,
                                       const platform::text::KnownSecrets& secrets) {
  const std::string id = probe.name + "_spawn_ok";
  probing::ProbeRun run =
      probing::RunProbe(probing::ProbeCommand{probe.program, probe.args, probe.env, false, "", stop}, limit);
  // Time-out, start failure and wait failure each end the check here; only a normal exit goes on
  // to the status test.
  switch (run.end) {
    case probing::ProbeEnd::kTimedOut:
      return report::CheckFail(id, report::CheckCategory::kOptional,
                               probe.name + " --version timed out after " + LimitText(limit))
          .WithHint(probe.install_hint);
    case probing::ProbeEnd::kSpawnFailed:
    case probing::ProbeEnd::kWaitFailed:
      return report::CheckFail(id, report::CheckCategory::kOptional, probe.name + " --version failed to spawn")
          .WithError(run.error)
          .WithHint(probe.install_hint);
    case probing::ProbeEnd::kExited: break;
  }
  // A nonzero code or a death by signal fails; the tests show exit 3 printed as "Some(3)" and a
  // kill -9 as "None".
  if (!run.success()) {
    return report::CheckFail(id, report::CheckCategory::kOptional,
                             probe.name + " --version exited with code " + probing::ExitCodeText(run.exit_code))
        .WithStderrTail(probing::KeepTail(secrets.Mask(run.stderr_text), kStderrTailBytes))
        .WithHint(probe.install_hint);
  }
  // Tools that print their version on standard error with a blank standard output are still read;
  // masking runs on the whole text before the first line is cut, so a secret cannot be split by
  // the cut.
  const std::string& source = platform::text::TrimSpace(run.stdout_text).empty() ? run.stderr_text : run.stdout_text;
  return report::CheckPass(id, report::CheckCategory::kOptional, FirstLineTrimmed(secrets.Mask(source)));
}

std::vector<report::CheckResult> CheckBinaries(const std::vector<std::string>& extra_dirs, const Limits& limits,
                                               const platform::text::KnownSecrets& secrets) {
  std::vector<std::future<std::vector<report::CheckResult>>> rows;
  for (const BinaryRow& row : BinaryRows()) {
    // The lambda holds references to row, the arguments and the static rows; each future is waited
    // on by get() below before the function returns, so they outlive the task.
    rows.push_back(StartEarly([&] {
      std::vector<report::CheckResult> records;
      if (row.name == "codex") {
        AppendCodexRow(row, extra_dirs, limits, secrets, &records);
      } else {
        AppendToolRow(row, extra_dirs, limits, secrets, &records);
      }
      return records;
    }));
  }
  std::vector<report::CheckResult> out;
  // Draining the futures in row order keeps the report order fixed whatever order the threads
  // finish in.
  for (auto& row : rows) {
    for (report::CheckResult& record : row.get()) out.push_back(std::move(record));
  }
  return out;
}

}  // namespace lumora_doctor::checks
