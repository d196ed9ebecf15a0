#include "kelvar/middleware/shell_tool/sync_run.h"

#include <csignal>

#include "kelvar/middleware/shell_tool/output_text.h"
#include "kelvar/middleware/shell_tool/shell_start.h"
#include "platform/process/run.h"

namespace kelvar::middleware::shell_tool {
namespace {

namespace process = platform::process;
using platform::Result;

// The tail holds the end of what did not fit the head, so a stream that fit
// ends with the head's last byte.
StreamPart Part(const std::string& head, uint64_t size, const std::string& tail) {
  char last = !tail.empty() ? tail.back() : (head.empty() ? '\0' : head.back());
  return StreamPart{head, size, last};
}

process::RunOptions SyncOptions(const ShellSpec& shell, const std::string& command, const std::string& cwd,
                                std::chrono::nanoseconds timeout, size_t limit) {
  auto options = ShellCommand<process::RunOptions>(shell, command, cwd);
  options.timeout = std::chrono::duration_cast<platform::cancel::Clock::duration>(timeout);
  options.stop_action = process::StopAction::kKill;
  options.stop_signal = SIGKILL;
  options.kill_in_cancel_callback = true;
  options.wait_delay = kOutputDrainDelay;
  // Each stream is held only as far as the answer can show it; its last byte
  // decides the line feeds between the parts.
  options.stdout_limit = limit;
  options.stderr_limit = limit;
  options.stdout_tail_limit = 1;
  options.stderr_tail_limit = 1;
  options.registry = &process::ChildRegistry::Program();
  return options;
}

}  // namespace

void RunSync(const platform::cancel::Context& ctx, const Config& cfg, const std::string& command,
             const std::string& cwd, std::chrono::nanoseconds timeout, core::ToolResult& result) {
  const size_t limit = static_cast<size_t>(cfg.max_output_bytes);
  Result<process::RunResult> run = platform::Error("no shell");
  auto candidates = ResolveShellCandidates(cfg);
  if (candidates.ok()) {
    run = StartWithCandidates<process::RunResult>(*candidates, [&](const ShellSpec& shell) {
      return process::Run(ctx, SyncOptions(shell, command, cwd, timeout, limit));
    });
  } else {
    run = candidates.error();
  }
  if (!run.ok()) {
    result.error = run.error().Is(process::kProgramExiting)
                       ? std::string(kShuttingDown)
                       : "shell_exec: failed to start command: " + run.error().text();
    return;
  }

  BoundedText output = FormatCommandOutput(Part(run->stdout_text, run->stdout_bytes, run->stdout_tail),
                                           Part(run->stderr_text, run->stderr_bytes, run->stderr_tail), limit);
  if (run->timed_out) {
    BoundedText text(limit);
    text.Append("Command timed out after " + FormatDuration(timeout) + "\n\nPartial output:\n");
    text.Append(DefaultOutput(output, limit));
    result.error = text.Truncated();
    result.metadata = {{"cwd", cwd}, {"timeout", true}};
    return;
  }
  int code = run->status.exited() ? run->status.code : -1;
  if (code != 0) {
    result.error = AppendExitError(output, code, limit).Truncated();
  } else {
    result.result = DefaultOutput(output, limit).Truncated();
  }
  result.metadata = {{"cwd", cwd}, {"exit_code", code}};
}

}  // namespace kelvar::middleware::shell_tool
