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
// one waits for the shell; with a time-out that one kills the process group
// when the time-out passes, even long after the call that started the session
// has returned. A session turns "done" once the shell has exited and its
// output has been taken in (at most kOutputDrainDelay later), so a read after
// "done" misses nothing. None of the threads is bound to the turn: an
// interrupt or the end of a run leaves background commands running; the
// server's exit ends them (EndAllSessions, session.h).
//
// The answers are compact JSON objects whose empty members are left out.
// Thread-safe: the table and the sessions guard themselves.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "kelvar/core/tool_call.h"
#include "kelvar/middleware/shell_tool/config.h"
#include "kelvar/middleware/shell_tool/session.h"

namespace kelvar::middleware::shell_tool {

// The longest answer of a read, in bytes. The context manager puts a short
// preview in place of a tool result over its per-result limit (50,000
// characters by default) and of one that takes a step's results past their
// budget (100,000 bytes by default), and the rest of such a result is lost.
// A read answer of this size is never cut when it is alone in its step, nor
// when two reads share one, so the output a read takes reaches the model.
inline constexpr size_t kMaxReadAnswerBytes = 50000;

// Starts `command` in `cwd` as a new session of `table`; `timeout` of zero or
// less means none. Result text {"sessionId": id, "status": "running"},
// metadata "cwd" and "session_id". A start failure is the error
// "shell_exec: failed to start command: ...". `cfg` must be normalised.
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
// again for them".
void ReadSession(const SessionTable& table, const std::string& session_id, core::ToolResult& result);
// "shell_exec: failed to write to session: <cause>".
void WriteSession(const SessionTable& table, const std::string& session_id, const std::string& data,
                  core::ToolResult& result);
// "shell_exec: process already exited with code N" for a finished session.
void KillSession(SessionTable& table, const std::string& session_id, core::ToolResult& result);

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_BACKGROUND_H_
