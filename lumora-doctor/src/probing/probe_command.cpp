#include "lumora-doctor/src/probing/probe_command.h"

#include "lumora-doctor/src/host/os_error.h"
#include "platform/cancel/context.h"
#include "platform/process/run.h"
#include "platform/text/utf8.h"

namespace lumora_doctor::probing {
namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

ProbeRun RunProbe(const ProbeCommand& command, std::chrono::milliseconds limit) {
  platform::process::RunOptions options;
  options.program = command.program;
  options.args = command.args;
  options.env = command.env;
  options.clear_env = command.clear_env;
  options.timeout = limit;
  options.stop_action = platform::process::StopAction::kAbandon;

  ProbeRun run;
  auto result = platform::process::Run(platform::cancel::Background(), options);
  if (!result.ok()) {
    const platform::Error& error = result.error();
    std::string text = error.text();
    bool waiting = StartsWith(text, "poll: ") || StartsWith(text, "wait: ");
    run.end = waiting ? ProbeEnd::kWaitFailed : ProbeEnd::kSpawnFailed;
    run.not_found = !waiting && error.Is(platform::kNotFound);
    run.error = host::OsErrorText(error);
    return run;
  }
  run.stdout_text = platform::text::ToValidUtf8(result->stdout_text);
  run.stderr_text = platform::text::ToValidUtf8(result->stderr_text);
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
