// -----------------------------------------------------------------------------
// File: background.h
// -----------------------------------------------------------------------------
//
// Background sessions as the tool offers them: starting a guarded command
// that outlives the call and the turn, and the actions list, poll, read,
// write and kill on the sessions of one table.
//
// Example:
//
//   core::ToolResult result = tool::MakeResult(request, cfg.tool_name);
//   RunBackground(cfg, *table, command, cwd, std::chrono::seconds(0), result);
//   // result.result: {"sessionId":"6f1c...","status":"running"}
//
// Per session, two threads copy standard output and error into its buffer and
// one waits for the shell and then for what it left in its process group;
// with a time-out that one kills the group when the time-out passes, even
// long after the call that started the session has returned. A session
// turns "done" once the shell has exited, nothing is left in its group and
// its output has been taken in (at most kOutputDrainDelay later), so a read
// after "done" misses nothing. None of the threads is bound to the turn: an
// interrupt or the end of a run leaves background commands running; the
// server's exit ends them: from its start until it is done, each session's
// group is in the program's child registry
// (platform::process::ChildRegistry::Program), and a start under way holds
// off the exit until its session is in it.
//
// The answers are compact JSON objects whose empty members are left out.
// Thread-safe: the table and the sessions guard themselves.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/shell_tool/config.h"
#include "kelvar/middleware/shell_tool/session.h"
#include "platform/cancel/context.h"

namespace kelvar::middleware::shell_tool {

// The longest answer of a read, in bytes. The context manager puts a short
// preview in place of a tool result over its per-result limit (50,000
// characters by default), so a read never answers with more.
inline constexpr size_t kMaxReadAnswerBytes = 50000;

// Makes a read's answer shorter, after the call: gives back to the session
// what the shorter answer leaves out, so that the next read takes it again,
// and returns the new answer, of at most `max_bytes` bytes when the answer's
// other members leave room (of no output at all otherwise). Call it at most
// once.
using ReadRefit = std::function<std::string(size_t max_bytes)>;
// Called by a read that took output, with its answer and how to make that
// answer shorter; the one who cuts tool results (the context manager, which
// keeps a step's results within a budget) uses the refit in place of a cut,
// so that what a read takes, the model sees.
using RefitOffer = std::function<void(const std::string& answer, ReadRefit refit)>;

// Starts `command` in `cwd` as a new session of `table`; `timeout` of zero or
// less means none. Result text {"sessionId": id, "status": "running"},
// metadata "cwd" and "session_id". A start failure is the error
// "shell_exec: failed to start command: ...", also once the server's exit
// has begun (kShuttingDown). `cfg` must be normalised.
void RunBackground(const Config& cfg, SessionTable& table, const std::string& command, const std::string& cwd,
                   std::chrono::nanoseconds timeout, core::ToolResult& result);

// The session actions. `session_id` is as the call gave it: trimmed for the
// lookup, echoed unchanged. Errors (in result.error): "shell_exec: sessionId
// is required", "shell_exec: session not found: <id>", and per action the
// texts below.
void ListSessions(const SessionTable& table, core::ToolResult& result);
void PollSession(const SessionTable& table, const std::string& session_id, core::ToolResult& result);
// Takes from the session's buffer only as much output as an answer of at
// most kMaxReadAnswerBytes can carry and leaves the rest for the next read;
// the answer then adds "note": "N more bytes of output are waiting; read
// again for them". A character not yet whole stays in the buffer until it
// is (or the output ends). "status" and the note tell the session's state
// when the output was taken, and a refit's answer its state then. `offer`
// (if any) gets the answer and its refit, also when nothing was taken: an
// earlier read of the step may give output back before this answer is
// shown.
void ReadSession(const SessionTable& table, const std::string& session_id, core::ToolResult& result,
                 const RefitOffer& offer = nullptr);
// Writes `data` to the session's standard input for at most `deadline`, and
// no longer than `ctx` lasts. Errors "shell_exec: failed to write to session:
// <cause>"; a deadline, an interrupt or a partial write adds how much got
// through: "... write deadline of 5s passed (65536 of 1048576 bytes
// written)".
void WriteSession(const platform::cancel::Context& ctx, const SessionTable& table, const std::string& session_id,
                  const std::string& data, core::ToolResult& result,
                  std::chrono::nanoseconds deadline = kWriteDeadline);
// "shell_exec: process already exited with code N" for a finished session.
void KillSession(SessionTable& table, const std::string& session_id, core::ToolResult& result);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_
