// -----------------------------------------------------------------------------
// File: run.h
// -----------------------------------------------------------------------------
//
// Runs a child to its end: feeds its standard input, captures its standard
// output and error, and stops it (or stops waiting for it) when a time-out
// passes or the caller's context ends.
//
// Example:
//
//   RunOptions opts;
//   opts.program = shell;
//   opts.args = {"-c", command};
//   opts.dir = cwd;
//   opts.timeout = std::chrono::seconds(120);
//   auto run = Run(ctx, opts);
//   if (!run.ok()) return Wrap("failed to start command", run.error());
//   if (run->timed_out) ...
//   else if (!run->status.success()) ... run->status.code / run->status.signal
//
// The whole run happens on the calling thread (one poll loop over the pipes,
// the child's pidfd and a wake-up pipe that the context's callback writes to);
// it starts no thread.
//
// Stopping. When the time-out passes or `ctx` ends before the child exits:
//   * StopAction::kKill (default): `stop_signal` goes to the child's process
//     group (so grandchildren in it end too); when that is not SIGKILL and the
//     child is still there after `kill_grace`, SIGKILL follows. Run then waits
//     for the child to exit.
//   * StopAction::kAbandon: Run stops waiting, closes its pipe ends and returns
//     at once; the child keeps running and is reaped in the background (see
//     child.h).
//
// Wait delay. Once the child has exited, its pipes are read only until they
// reach end of file or `wait_delay` passes, whichever comes first; then they
// are closed. A grandchild that still holds them (`sleep 100 &`) thus delays
// Run by at most `wait_delay`.

#ifndef PLATFORM_PROCESS_RUN_H_
#define PLATFORM_PROCESS_RUN_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cancel/context.h"
#include "platform/process/child.h"
#include "platform/process/child_registry.h"
#include "platform/process/command.h"
#include "platform/result.h"

namespace platform::process {

enum class StopAction { kKill, kAbandon };

struct RunOptions : Command {
  // Fed to the child's standard input through a pipe, which is then closed.
  // Without it the child reads /dev/null, or our own standard input with
  // `inherit_stdin`. A child that exits without reading it all is no error.
  std::optional<std::string> input;
  bool inherit_stdin = false;

  // Standard error joins standard output in `stdout_text`, in the order the
  // child wrote them (one pipe for both).
  bool merge_stderr = false;

  // Bytes kept of each stream; 0 keeps all. What passes the limit is still
  // read (so the child never blocks on a full pipe) and counted.
  size_t stdout_limit = 0;
  size_t stderr_limit = 0;
  // With a limit above: also keep up to this many of the last bytes that did
  // not fit it, in `stdout_tail` / `stderr_tail` (0 keeps none), so that a
  // long output is seen by its start and its end in bounded memory.
  size_t stdout_tail_limit = 0;
  size_t stderr_tail_limit = 0;

  // Zero means no time-out.
  cancel::Clock::duration timeout = cancel::Clock::duration::zero();

  StopAction stop_action = StopAction::kKill;
  int stop_signal = SIGKILL;
  cancel::Clock::duration kill_grace = std::chrono::seconds(2);

  // With StopAction::kKill: when `ctx` ends, the thread that ends it sends
  // SIGKILL to the child's group and reaps the child right there, inside the
  // context's callback (waiting at most `kill_grace` for it to go), instead of
  // leaving that to Run's own thread. So once whoever cancelled sees its
  // cancel call return, the child is gone, not merely told to go. The
  // callback is in place before the child starts, and a cancellation that
  // meets a start under way waits for it, so no started child is missed.
  bool kill_in_cancel_callback = false;

  cancel::Clock::duration wait_delay = std::chrono::seconds(2);

  // When set, the child is started only while `registry` admits starts
  // (else the error "start: the program is exiting", code kProgramExiting),
  // and is in its table until Run returns: the registry's EndAll ends the
  // child's group, and what the child left in it while Run still reads its
  // output. The registry must outlive the call.
  ChildRegistry* registry = nullptr;
};

struct RunResult {
  // How the child ended; meaningless when `abandoned`.
  ExitStatus status;

  // The time-out passed before the child exited.
  bool timed_out = false;

  // `ctx` ended before the child exited (and before the time-out): its error.
  std::optional<Error> canceled;

  // Run stopped waiting and left the child running (StopAction::kAbandon).
  bool abandoned = false;

  // The captured output (stderr_text stays empty with merge_stderr), cut to
  // the limits, and the number of bytes read of each.
  std::string stdout_text;
  std::string stderr_text;
  // The end of each stream beyond its limit (see the tail limits); the bytes
  // between `*_text` and `*_tail` were dropped when the byte counts say so.
  std::string stdout_tail;
  std::string stderr_tail;
  uint64_t stdout_bytes = 0;
  uint64_t stderr_bytes = 0;

  // A pipe was closed before it reached end of file (wait delay passed, or
  // the run was abandoned): more output may have been lost.
  bool output_incomplete = false;
};

// Starts the child and runs it to its end as described above. Fails only when
// `ctx` has ended already (its error; nothing is started), when the child
// cannot be started (the errors of Child::Spawn), or when the system fails us
// while it runs ("poll: <os text>", "wait: <os text>"; the child is then
// killed). A non-zero exit, a signal, a time-out or cancellation are results,
// not errors. When `ctx` ends after the child has exited, Run stops waiting
// for leftover output at once.
Result<RunResult> Run(const cancel::Context& ctx, const RunOptions& options);

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_RUN_H_
