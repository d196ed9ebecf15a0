// -----------------------------------------------------------------------------
// File: child.h
// -----------------------------------------------------------------------------
//
// A started child process: its pid, the pipe ends we hold to it, waiting for
// it, signalling it or its process group, and letting it go.
//
// Example:
//
//   SpawnOptions opts;
//   opts.program = "/bin/sh";
//   opts.args = {"-c", command};
//   opts.stdout_mode = Stdio::kPipe;
//   auto child = Child::Spawn(opts);
//   if (!child.ok()) return child.error();   // "fork/exec /bin/sh: no such file or directory"
//   UniqueFd out = std::move(child->stdout_pipe());
//   ... read out ...
//   auto status = child->Wait();             // status->code, status->signal
//
// How children are started: posix_spawn (glibc's clone-and-exec, safe in a
// multi-threaded program: nothing but async-signal-safe work runs in the child
// before exec). In the child the signal mask is empty, SIGPIPE is back at its
// default, and every descriptor above 2 is closed, so nothing we hold leaks
// into it. A failure to change directory or to exec comes back from Spawn as
// an error value, never as an exit code of the child.
//
// How children are reaped: a Child is reaped by Wait, WaitFor or TryWait once
// it has exited. A Child that is released (Release, or destroyed without
// having been waited for) keeps running and is handed to one process-wide
// reaper thread, which waits for all such children at once (on their pidfds)
// and reaps each as it exits; that thread starts when first needed and ends
// when it has no child left. So a released child never stays a zombie, and
// no thread is spent per child.
//
// Thread safety: Wait, WaitFor, TryWait, Signal, SignalGroup and SignalLiveGroup may be called
// from different threads at the same time (one thread waiting while a
// cancellation callback signals). A signal is never sent to a pid after it has
// been reaped, so it cannot hit an unrelated process that reused it. The pipe
// accessors, Release, moving and destroying are for the owning thread only,
// when no other thread is inside a method of the same Child.

#ifndef PLATFORM_PROCESS_CHILD_H_
#define PLATFORM_PROCESS_CHILD_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/process/command.h"
#include "platform/process/unique_fd.h"
#include "platform/result.h"

namespace platform::process {

// What each standard stream of the child is connected to.
enum class Stdio {
  kNull,     // /dev/null
  kInherit,  // the same descriptor as ours
  kPipe,     // a pipe whose other end the Child holds
  kStdout,   // stderr only: wherever stdout goes (a merged pipe keeps order)
};

struct SpawnOptions : Command {
  Stdio stdin_mode = Stdio::kNull;
  Stdio stdout_mode = Stdio::kNull;
  Stdio stderr_mode = Stdio::kNull;
};

// How a child ended.
struct ExitStatus {
  int code = -1;   // the exit code when it exited normally, else -1
  int signal = 0;  // the signal that ended it, else 0

  bool exited() const { return signal == 0; }
  bool success() const { return signal == 0 && code == 0; }
};

class Child {
 public:
  // Starts the child. Errors:
  //   * the lookup error of a bare program name (look_path.h);
  //   * "pipe: <os text>" when we are out of descriptors;
  //   * "fork/exec PROGRAM: <os text>" when the child could not be created or
  //     could not enter `dir` or exec the program, e.g. "fork/exec /x: no such
  //     file or directory" (code kNotFound; a missing `dir` reads the same),
  //     "fork/exec /etc/passwd: permission denied" (code kPermission). The
  //     root of the chain is the bare OS text ("no such file or directory").
  static Result<Child> Spawn(const SpawnOptions& options);

  Child();  // holds no process
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;  // releases the process held before
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Releases the child when it has not been reaped (see Release); never kills.
  ~Child();

  // The child's pid (0 when this holds no process). After Wait it is still
  // reported, but it may then name another process.
  pid_t pid() const;

  // True when the child leads its own process group.
  bool own_group() const;

  // Our ends of the pipes asked for with Stdio::kPipe (invalid otherwise).
  // Move them out to hand them to other threads; closing the stdin end is how
  // the child sees end of input.
  UniqueFd& stdin_pipe();
  UniqueFd& stdout_pipe();
  UniqueFd& stderr_pipe();

  // Blocks until the child exits and reaps it; later calls give the same
  // status again. Fails only when this holds no process or the system call
  // fails ("wait: <os text>").
  Result<ExitStatus> Wait();

  // Like Wait, but gives nullopt when the child is still running after
  // `timeout` (it keeps running). Sleeps in the kernel, no busy loop.
  Result<std::optional<ExitStatus>> WaitFor(std::chrono::steady_clock::duration timeout);

  // Reaps the child when it has exited; nullopt while it runs. Never blocks.
  Result<std::optional<ExitStatus>> TryWait();

  // A descriptor that becomes readable when the child exits (its pidfd), for
  // poll loops; -1 when the kernel offers none (then poll TryWait).
  int exit_fd() const;

  // Sends `sig` to the child. Fails with "signal: process already finished"
  // once it has been reaped, and with "signal: <os text>" otherwise.
  Status Signal(int sig);

  // Sends `sig` to the child's whole process group, reaching what it started
  // too; falls back to the child alone when it does not lead its own group or
  // the group cannot be signalled. The group may outlive its leader (a
  // background grandchild), so this is tried even after the child was reaped.
  Status SignalGroup(int sig);

  // Like SignalGroup, but only while the child has not been reaped: its pid,
  // which is also the group id, cannot have been given to another process
  // then. Fails with "signal: process already finished" afterwards, so a
  // recycled id is never hit (a grandchild left behind in the group is then
  // out of reach).
  Status SignalLiveGroup(int sig);

  // Lets the child run on without us: closes the pipe ends still held and
  // hands the pid to the background reaper. Afterwards this holds no process.
  // Does nothing when the child has been reaped already.
  void Release();

 private:
  struct State;
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_CHILD_H_
