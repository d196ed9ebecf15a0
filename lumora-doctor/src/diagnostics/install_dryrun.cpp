/*
 * Runs a dry-run global install of the codex package with the given bun and makes each outcome an
 * informational pass row, so the attempt cannot fail the report. Spawn or wait errors and timeouts
 * are described; a normal exit shows the command line, its exit code, the capped and redacted
 * standard output, and the redacted standard error when there is any.
 */
#include "lumora-doctor/src/diagnostics/install_dryrun.h"

#include <vector>

#include "lumora-doctor/src/diagnostics/output_cut.h"
#include "lumora-doctor/src/diagnostics/probe_command.h"
#include "lumora-doctor/src/diagnostics/redact.h"
#include "lumora-doctor/src/diagnostics/settings.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::diagnostics {

core::CheckResult InstallCodexWithBun(const std::string& bun_path, std::chrono::milliseconds limit) {
  const char* id = "codex_install_dryrun";
  const std::vector<std::string> args = {"install", "-g", "@openai/codex@latest", "--dry-run"};
  ProbeRun run = RunProbe(ProbeCommand{bun_path, args, {}, false}, limit);
  switch (run.end) {
    case ProbeEnd::kSpawnFailed:
    case ProbeEnd::kWaitFailed: {
      // Redacted once and used both in the detail and as the row's error.
      std::string error = Redact(run.error);
      return core::CheckPass(id, core::CheckCategory::kInfo, "failed to spawn bun: " + error).WithError(error);
    }
    case ProbeEnd::kTimedOut:
      return core::CheckPass(id, core::CheckCategory::kInfo,
                             "bun install timed out after " + std::to_string(LimitSeconds(limit)) + "s");
    case ProbeEnd::kExited: break;
  }
  std::string joined_args;
  // Joins with single spaces, giving "install -g @openai/codex@latest --dry-run".
  for (const std::string& arg : args) joined_args += (joined_args.empty() ? "" : " ") + arg;
  core::CheckResult result = core::CheckPass(
      id, core::CheckCategory::kInfo,
      platform::text::ToValidUtf8(bun_path) + " " + joined_args + " -> exit " + ExitCodeText(run.exit_code) +
          "\n--- stdout (first " + std::to_string(kOutputCap) + "B) ---\n" + Redact(CapOutput(run.stdout_text)));
  std::string stderr_tail = Redact(CapOutput(run.stderr_text));
  // An empty standard error adds no tail.
  if (!stderr_tail.empty()) result.WithStderrTail(std::move(stderr_tail));
  return result;
}

}  // namespace lumora_doctor::diagnostics
