// -----------------------------------------------------------------------------
// File: session.h
// -----------------------------------------------------------------------------
//
// Background shell sessions and their table. A session is a started shell
// whose standard output and error collect into one bounded buffer that the
// model drains, whose standard input it may feed, and which it may kill. The
// table maps session ids to sessions and forgets finished ones after a while.
//
// Example:
//
//   auto table = SessionTable::Create();   // starts the clean-up thread
//   auto session = std::make_shared<ShellSession>(MakeUuidV4(), "make", 1 << 20);
//   session->SetProcess(child, stdin_fd);
//   table->Add(session);
//   ... session->AppendOutput(bytes) from the copier threads ...
//   auto part = session->Read(max, fits);   // part.text, part.remaining
//   auto shorter = session->Reread(part, smaller_max, fits);   // gives part back
//
// Output limit: the buffer holds at most `output_limit` unread bytes; what
// does not fit is dropped, and the first time that happens the marker
// "\n... [output truncated]\n" is added (once per session). Reading makes
// room again. A read may take only the front of the buffer (as much as its
// answer can carry whole); the rest waits for the next read.
//
// Secrets: with known secrets, output is masked as one stream before it
// enters the buffer (platform::text::SecretStream): a read never takes the
// first half of a secret whose second half a later read would take, each
// unmasked. The tail that may still start a secret waits until more output
// or the end comes; the session is marked done only once that tail is in.
//
// Order: every byte that enters the buffer, the marker's too, has its place
// in the session's output stream (output_buffer.h). Output a read took and
// gives back (Reread) goes to that place, not to the front, whatever was
// given back before it: the buffer always reads in the order the output
// came, however many reads of a step give back and in whatever order.
//
// Clean-up: every 5 minutes the table removes sessions that finished more
// than 30 minutes ago; running sessions stay. The clean-up thread ends when
// the table is destroyed; the sessions' processes are not touched by that:
// they run on until the server exits, which ends them all (each running
// session's group is in the program's child registry, background.h).
//
// A session that is done lets go of its process (and so of the descriptors
// that watch it) as soon as nothing waits for it any more; what list and
// poll report of it (pid, exit code) stays.
//
// A session runs while its shell runs and, after the shell has exited, while
// anything is left in its process group (a command the shell started in the
// background): its watcher (background.cpp) marks it done only then, so
// list, poll and read say "running", kill ends the group, and the server's
// exit ends it too. Once the shell has been reaped, "anything left" is what
// kill(-group id, 0) says (GroupAlive), which cannot tell the session's group
// from a new one that got the same id after the session's group emptied.
//
// Threads: every method of both classes is thread-safe. Each session has its
// own lock, held only for field and buffer work (never while writing to the
// process); the table has a reader-writer lock, always taken before a
// session's lock.

#ifndef KELVAR_MIDDLEWARE_SHELL_TOOL_SESSION_H_
#define KELVAR_MIDDLEWARE_SHELL_TOOL_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvar/middleware/shell_tool/output_buffer.h"
#include "platform/cancel/context.h"
#include "platform/process/child.h"
#include "platform/process/unique_fd.h"
#include "platform/result.h"
#include "platform/text/known_secrets.h"
#include "platform/text/secret_stream.h"

namespace kelvar::middleware::shell_tool {

inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusDone = "done";
inline constexpr std::string_view kTruncationMarker = "\n... [output truncated]\n";
inline constexpr std::chrono::minutes kCleanupInterval{5};
inline constexpr std::chrono::minutes kCleanupAge{30};
// The longest a write to a session's standard input may take; a process that
// does not read its input must not hold the call, nor the turn behind it.
inline constexpr std::chrono::seconds kWriteDeadline{5};

// What list shows of a session.
struct SessionInfo {
  std::string id;
  std::string command;
  std::string status;
  pid_t pid = 0;
  int64_t started_at = 0;  // Unix seconds
  int exit_code = 0;
};

class ShellSession {
 public:
  // A running session of `command` started now; `output_limit` below 1
  // means 1 MiB. Output is masked by `secrets` when it holds any.
  ShellSession(std::string id, std::string command, int64_t output_limit,
               std::shared_ptr<const platform::text::KnownSecrets> secrets = nullptr);

  // Records the started process and our end of its standard input.
  void SetProcess(std::shared_ptr<platform::process::Child> child, platform::process::UniqueFd stdin_fd);

  const std::string& id() const { return id_; }

  // Adds output within the limit (see the file comment).
  void AppendOutput(std::string_view data);

  // Marks the session done with `exit_code`, closes its standard input and
  // drops its hold on the process (signals then fail with "signal: no
  // process"); later calls change nothing.
  void MarkDone(int exit_code);

  bool IsDone() const;
  std::string Status() const;
  int ExitCode() const;

  // What Read took from the unread output, how many bytes it left, and the
  // session's state when it took them (under the same lock: "done" then
  // means that nothing more comes); `spans` are where the text stands in the
  // output stream, for Reread.
  struct OutputPart {
    std::string text;
    size_t remaining = 0;
    bool done = false;
    int exit_code = 0;
    std::vector<StreamSpan> spans;
  };

  // A piece Read may take, as its `fits` sees it: the piece, the bytes it
  // would leave behind, and the session's state.
  struct Draft {
    std::string_view text;
    size_t remaining = 0;
    bool done = false;
    int exit_code = 0;
  };
  using Fits = std::function<bool(const Draft&)>;

  // Takes from the front of the unread output the longest piece that ends
  // on a character boundary, holds at most `max_bytes` bytes and for which
  // `fits` holds; the rest stays for the next read. `fits` must hold for the
  // empty piece, and for every shorter piece when it holds for a longer one;
  // it runs under the session's lock, so it must not call back into the
  // session. While output may still come, a character whose first bytes
  // have arrived and the rest not yet is not output yet: it stays behind
  // whole (and is not counted as left behind) until it is complete or the
  // output has ended.
  OutputPart Read(size_t max_bytes, const Fits& fits);

  // Puts `given_back` (the text and spans of what an earlier Read or Reread
  // of this session took, given back once) back at its place in the output
  // stream, ahead of anything that came after it and behind anything, given
  // back or not, that came before it, and reads again as Read does, in one
  // step, so that no other read comes between. The state it reports is the
  // session's now.
  OutputPart Reread(const OutputPart& given_back, size_t max_bytes, const Fits& fits);

  // What a write got through: the bytes written, and why it stopped short
  // (no error when all of the data went in).
  struct WriteOutcome {
    size_t written = 0;
    platform::Status status;
  };

  // Writes `data` to the shell's standard input until all of it is in,
  // `deadline` passes or `ctx` ends; one write at a time, so that two never
  // interleave (a write that cannot start before the deadline writes
  // nothing). Errors: "session already completed", "session stdin is not
  // available", "write deadline of 5s passed", "interrupted", or the pipe's
  // ("write: broken pipe").
  WriteOutcome Write(const platform::cancel::Context& ctx, std::string_view data, std::chrono::nanoseconds deadline);

  SessionInfo Info() const;

  // Kills the process group: while the shell has not been reaped, through
  // its pid, which cannot name anyone else then; after that, when GroupAlive
  // says the group is there. The id is not given to anyone else while the
  // group has members, but the check and the kill are two steps: a group
  // that empties between them leaves its id free, and a new group that took
  // it would get the signal (as one that took it before the check would).
  // Errors: "signal: ..." texts.
  platform::Status KillGroup();

  // Sends `sig` to the process group even when the shell has been reaped
  // already: for ending the group at exit, moments after the shell went.
  // Nothing checks here that the id still names the session's group (see
  // GroupAlive); callers send it to sessions still running. Errors:
  // "signal: ..." texts.
  platform::Status SignalGroup(int sig);

  // Whether a process group with the session's group id is there (zombies
  // count): the session's own while anything of it is left. Once it has
  // emptied, its id may be given to a new group (a process whose pid it
  // became, leading a group of its own), which this answers for too.
  bool GroupAlive() const;

  // When the session finished (Unix seconds), or 0 while it runs.
  int64_t EndedAt() const;

  // The output copiers: `count` of them start; each says when its stream
  // has ended; WaitCopiers waits until all have or `timeout` passes (true
  // when all have).
  void SetCopiers(int count);
  void CopierDone();
  bool WaitCopiers(std::chrono::nanoseconds timeout) const;

 private:
  // Read's work; mu_ held.
  OutputPart TakeLocked(size_t max_bytes, const Fits& fits);
  // Adds masked output within the limit; mu_ held.
  void AppendLocked(std::string_view data);

  const std::string id_;
  const std::string command_;
  const int64_t started_at_;
  const size_t output_limit_;

  mutable std::mutex mu_;
  std::shared_ptr<platform::process::Child> child_;
  pid_t pid_ = 0;
  bool done_ = false;
  int exit_code_ = 0;
  int64_t ended_at_ = 0;
  // Shared with a write under way, so closing never pulls the descriptor
  // from under it.
  std::shared_ptr<platform::process::UniqueFd> stdin_;
  // The matcher outlives the stream that reads its forms.
  const std::shared_ptr<const platform::text::KnownSecrets> secrets_;
  std::unique_ptr<platform::text::SecretStream> mask_;  // null without secrets
  OutputBuffer output_;
  bool output_truncated_ = false;
  // Set by a write for its whole length; another write waits for its turn
  // (write_turn_) at most until its own deadline.
  bool writing_ = false;
  std::condition_variable write_turn_;
  int copiers_running_ = 0;
  mutable std::condition_variable copiers_cv_;
};

using SessionPtr = std::shared_ptr<ShellSession>;

class SessionTable {
 public:
  // An empty table whose clean-up thread runs every `interval` (the first
  // time `interval` after now) until the table goes. Fails only when no
  // thread can be started ("start session clean-up: ...").
  static platform::Result<std::shared_ptr<SessionTable>> Create(std::chrono::nanoseconds interval = kCleanupInterval);
  ~SessionTable();
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  void Add(SessionPtr session);
  // Error "session not found" for an unknown id.
  platform::Result<SessionPtr> Get(const std::string& id) const;
  void Remove(const std::string& id);
  // Every session, ordered by id.
  std::vector<SessionInfo> List() const;

  // Removes the done sessions that ended before `now` minus `age`; how many.
  size_t CleanupDoneOlderThan(std::chrono::seconds age, int64_t now_unix);

 private:
  SessionTable() = default;
  void CleanupLoop(std::chrono::nanoseconds interval);

  mutable std::shared_mutex mu_;
  std::map<std::string, SessionPtr> sessions_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread cleanup_;
};

// Now in whole Unix seconds.
int64_t UnixNow();

}  // namespace kelvar::middleware::shell_tool

#endif  // KELVAR_MIDDLEWARE_SHELL_TOOL_SESSION_H_
