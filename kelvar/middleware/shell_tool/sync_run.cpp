#include "kelvar/middleware/shell_tool/sync_run.h"

#include <csignal>

#include "kelvar/middleware/shell_tool/output_text.h"
#include "kelvar/middleware/shell_tool/shell_start.h"
#include "platform/process/run.h"
#include "platform/text/secret_stream.h"

namespace kelvar::middleware::shell_tool {
namespace {

namespace process = platform::process;
using platform::Result;

// One stream's capture with the secrets masked before the answer cuts it:
// a cut made first could leave the start of a secret in clear.
struct Capture {
  std::string head;
  uint64_t size = 0;
  char last = '\0';

  StreamPart part() const { return StreamPart{head, size, last}; }
};

// The tail holds the end of what did not fit the head, so a stream that fit
// ends with the head's last byte. The head is masked as a stream: what may
// still start a secret where the capture stops is not shown, but counted
// with the bytes left out.
Capture Captured(const std::string& head, uint64_t size, const std::string& tail,
                 const platform::text::KnownSecrets* secrets) {
  if (secrets == nullptr || secrets->empty()) {
    return Capture{head, size, !tail.empty() ? tail.back() : (head.empty() ? '\0' : head.back())};
  }
  platform::text::SecretStream stream(*secrets);
  Capture capture{stream.Feed(head), 0, '\0'};
  std::string rest = stream.Finish();
  if (head.size() == size) {
    capture.head += rest;
    capture.size = capture.head.size();
    capture.last = capture.head.empty() ? '\0' : capture.head.back();
  } else {
    capture.size = capture.head.size() + rest.size() + (size - head.size());
    capture.last = !tail.empty() ? tail.back() : '\0';
  }
  return capture;
}

process::RunOptions SyncOptions(const ShellSpec& shell, const std::string& command, const std::string& cwd,
                                std::chrono::nanoseconds timeout, size_t capture) {
  auto options = ShellCommand<process::RunOptions>(shell, command, cwd);
  options.timeout = std::chrono::duration_cast<platform::cancel::Clock::duration>(timeout);
  options.stop_action = process::StopAction::kKill;
  options.stop_signal = SIGKILL;
  options.kill_in_cancel_callback = true;
  options.wait_delay = kOutputDrainDelay;
  // Each stream is held only as far as the answer (and the mask before its
  // cut) can see it; its last byte decides the line feeds between the parts.
  options.stdout_limit = capture;
  options.stderr_limit = capture;
  options.stdout_tail_limit = 1;
  options.stderr_tail_limit = 1;
  options.registry = &process::ChildRegistry::Program();
  return options;
}

}  // namespace

void RunSync(const platform::cancel::Context& ctx, const Config& cfg, const std::string& command,
             const std::string& cwd, std::chrono::nanoseconds timeout, core::ToolResult& result) {
  const size_t limit = static_cast<size_t>(cfg.max_output_bytes);
  const platform::text::KnownSecrets* secrets = cfg.output_secrets.get();
  // The mask sees as far past the cut as one secret may span.
  const size_t capture = limit + (secrets != nullptr && !secrets->empty() ? secrets->LongestForm() : 0);
  Result<process::RunResult> run = platform::Error("no shell");
  auto candidates = ResolveShellCandidates(cfg);
  if (candidates.ok()) {
    run = StartWithCandidates<process::RunResult>(*candidates, [&](const ShellSpec& shell) {
      return process::Run(ctx, SyncOptions(shell, command, cwd, timeout, capture));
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

  const Capture out = Captured(run->stdout_text, run->stdout_bytes, run->stdout_tail, secrets);
  const Capture err = Captured(run->stderr_text, run->stderr_bytes, run->stderr_tail, secrets);
  BoundedText output = FormatCommandOutput(out.part(), err.part(), limit);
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
