// -----------------------------------------------------------------------------
// File: sync_run.h
// -----------------------------------------------------------------------------
//
// The action run: a guarded command run to its end under a time-out, its
// output and exit status turned into the tool's answer.
//
// Example:
//
//   core::ToolResult result = tool::MakeResult(request, cfg.tool_name);
//   RunSync(ctx, cfg, command, cwd, std::chrono::seconds(5), result);
//
// Stopping: when the time-out passes, or `ctx` ends (the turn was
// interrupted), the shell's whole process group is killed. On cancellation
// this happens inside the cancelling call itself, so the caller that ended
// `ctx` finds the shell gone when its call returns. Once the shell has exited,
// output that a leftover grandchild still holds open is read for at most a
// short while. Only as much output is held as the answer can show. While it
// runs, the shell's group is in the program's child registry, so that the
// server's exit ends it (and a start refused by an exit under way answers
// kShuttingDown).
//
// Runs on the calling thread; no state of its own.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_SYNC_RUN_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_SYNC_RUN_H_

#include <chrono>
#include <string>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/shell_tool/config.h"
#include "platform/cancel/context.h"

namespace kelvar::middleware::shell_tool {

// Runs `command` (trimmed, guarded) in `cwd` with the shell chosen from `cfg`
// and fills `result`: the output, or "(no output)", as the result text; a
// non-zero exit or a signal as the error text with an exit line; a time-out
// as the error "Command timed out after 5s\n\nPartial output:\n...". All cut
// to max_output_bytes. Metadata: "cwd" and "exit_code", or "cwd" and
// "timeout": true. A start failure is the error "shell_exec: failed to start
// command: ..." without metadata. `cfg` must be normalised.
void RunSync(const platform::cancel::Context& ctx, const Config& cfg, const std::string& command,
             const std::string& cwd, std::chrono::nanoseconds timeout, core::ToolResult& result);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_SYNC_RUN_H_
