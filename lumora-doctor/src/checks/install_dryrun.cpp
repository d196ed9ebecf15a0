#include "lumora-doctor/src/checks/install_dryrun.h"

#include <vector>

#include "lumora-doctor/src/probing/output_cut.h"
#include "lumora-doctor/src/probing/probe_command.h"
#include "lumora-doctor/src/redaction/redact.h"
#include "lumora-doctor/src/checks/settings.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::checks {

report::CheckResult InstallCodexWithBun(const std::string& bun_path, std::chrono::milliseconds limit) {
  const char* id = "codex_install_dryrun";
  const std::vector<std::string> args = {"install", "-g", "@openai/codex@latest", "--dry-run"};
  probing::ProbeRun run = probing::RunProbe(probing::ProbeCommand{bun_path, args, {}, false}, limit);
  switch (run.end) {
    case probing::ProbeEnd::kSpawnFailed:
    case probing::ProbeEnd::kWaitFailed: {
      std::string error = redaction::Redact(run.error);
      return report::CheckPass(id, report::CheckCategory::kInfo, "failed to spawn bun: " + error).WithError(error);
    }
    case probing::ProbeEnd::kTimedOut:
      return report::CheckPass(id, report::CheckCategory::kInfo,
                             "bun install timed out after " + std::to_string(LimitSeconds(limit)) + "s");
    case probing::ProbeEnd::kExited: break;
  }
  std::string joined_args;
  for (const std::string& arg : args) joined_args += (joined_args.empty() ? "" : " ") + arg;
  report::CheckResult result = report::CheckPass(
      id, report::CheckCategory::kInfo,
      platform::text::ToValidUtf8(bun_path) + " " + joined_args + " -> exit " + probing::ExitCodeText(run.exit_code) +
          "\n--- stdout (first " + std::to_string(probing::kOutputCap) + "B) ---\n" + redaction::Redact(probing::CapOutput(run.stdout_text)));
  std::string stderr_tail = redaction::Redact(probing::CapOutput(run.stderr_text));
  if (!stderr_tail.empty()) result.WithStderrTail(std::move(stderr_tail));
  return result;
}

}  // namespace lumora_doctor::checks
