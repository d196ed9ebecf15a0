#include "lumora-doctor/src/probing/probe_command.h"

#include "lumora-doctor/src/host/os_error.h"
#include "lumora-doctor/src/probing/output_cut.h"
#include "platform/cancel/context.h"
#include "platform/process/run.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::probing {
namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The stream as kept: whole, or its head, a line naming the cut, its tail.
std::string JoinCut(const std::string& head, const std::string& tail, uint64_t total) {
  uint64_t kept = head.size() + tail.size();
  if (total <= kept) return platform::text::ToValidUtf8(head + tail);
  return platform::text::ToValidUtf8(head) + "\n" + BytesCutMark(total - kept) + "\n" +
         platform::text::ToValidUtf8(tail);
}

}  // namespace

ProbeRun RunProbe(const ProbeCommand& command, std::chrono::milliseconds limit) {
  platform::process::RunOptions options;
  options.program = command.program;
  options.args = command.args;
  options.env = command.env;
  options.clear_env = command.clear_env;
  options.dir = command.dir;
  options.timeout = limit;
  // A probe past its limit is killed with everything it started: a tool
  // that never exits must not pile up processes run after run.
  options.stop_action = platform::process::StopAction::kKill;
  // An interrupted doctor ends right after: the child must be gone by then.
  options.kill_in_cancel_callback = true;
  options.stdout_limit = kProbeHeadBytes;
  options.stderr_limit = kProbeHeadBytes;
  options.stdout_tail_limit = kProbeTailBytes;
  options.stderr_tail_limit = kProbeTailBytes;

  ProbeRun run;
  auto result = platform::process::Run(command.stop, options);
  if (!result.ok()) {
    const platform::Error& error = result.error();
    std::string text = error.text();
    bool waiting = StartsWith(text, "poll: ") || StartsWith(text, "wait: ");
    run.end = waiting ? ProbeEnd::kWaitFailed : ProbeEnd::kSpawnFailed;
    run.not_found = !waiting && error.Is(platform::kNotFound);
    run.error = host::OsErrorText(error);
    return run;
  }
  run.stdout_text = JoinCut(result->stdout_text, result->stdout_tail, result->stdout_bytes);
  run.stderr_text = JoinCut(result->stderr_text, result->stderr_tail, result->stderr_bytes);
  if (result->timed_out) {
    run.end = ProbeEnd::kTimedOut;
    return run;
  }
  run.end = ProbeEnd::kExited;
  if (result->status.exited()) run.exit_code = result->status.code;
  return run;
}

std::string ExitCodeText(const std::optional<int>& code) {
  return code.has_value() ? "Some(" + std::to_string(*code) + ")" : std::string("None");
}

}  // namespace lumora_doctor::probing
