#include "platform/process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/look_path.h"
#include "platform/process/pipe.h"
#include "platform/process/reaper.h"

extern char** environ;

namespace platform::process {

struct Child::State {
  pid_t pid = 0;
  bool own_group = false;
  UniqueFd pidfd;
  UniqueFd in, out, err;
  std::mutex mu;  // guards reaped and status; held while signalling so no reap slips in
  bool reaped = false;
  ExitStatus status;
};

namespace {

using Clock = std::chrono::steady_clock;

ExitStatus FromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

UniqueFd OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));  // close-on-exec by default
#else
  (void)pid;
  return UniqueFd();
#endif
}

// The child's environment as "NAME=value" strings.
std::vector<std::string> BuildEnv(const Command& cmd) {
  std::map<std::string, std::string> merged;
  if (!cmd.clear_env) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      if (std::find(cmd.unset_env.begin(), cmd.unset_env.end(), entry.substr(0, eq)) != cmd.unset_env.end()) continue;
      merged.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : cmd.env) merged[name] = value;
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Moves a descriptor to 3 or above, so that the child's dup2 onto 0, 1 and 2
// can never overwrite a pipe end that is still to be placed (possible when
// this process runs with a standard stream closed).
Status AboveStdio(UniqueFd& fd) {
  if (fd.get() > 2) return OkStatus();
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Error::FromErrno(errno, "fcntl");
  fd.reset(moved);
  return OkStatus();
}

// RAII for the posix_spawn argument objects.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Places one standard stream of the child. `ours` receives our end of a
// pipe; `theirs` keeps the child's end open until the spawn.
Status PlaceStream(SpawnSetup& setup, int target, Stdio mode, UniqueFd* ours, UniqueFd* theirs) {
  switch (mode) {
    case Stdio::kInherit: return OkStatus();
    case Stdio::kNull:
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      return OkStatus();
    case Stdio::kStdout:
      if (target != 2) return Error("spawn: only stderr can follow stdout", kInvalidArgument);
      posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
      return OkStatus();
    case Stdio::kPipe: {
      auto pipe = MakePipe();
      if (!pipe.ok()) return pipe.error();
      UniqueFd child_end = target == 0 ? std::move(pipe->read) : std::move(pipe->write);
      *ours = target == 0 ? std::move(pipe->write) : std::move(pipe->read);
      PLATFORM_RETURN_IF_ERROR(AboveStdio(child_end));
      PLATFORM_RETURN_IF_ERROR(AboveStdio(*ours));
      posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
      *theirs = std::move(child_end);
      return OkStatus();
    }
  }
  return OkStatus();
}

// The program's path: as given when it holds a "/", else looked up on the
// child's PATH (or ours). A lookup that found it through a relative PATH entry
// is made absolute here, where it was found, before the child changes
// directory.
Result<std::string> ResolveProgram(const Command& cmd) {
  if (cmd.program.find('/') != std::string::npos) return cmd.program;
  auto path_var = cmd.env.find("PATH");
  auto found =
      path_var != cmd.env.end() ? LookPath(cmd.program, std::string_view(path_var->second)) : LookPath(cmd.program);
  if (!found.ok() || found->front() == '/') return found;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return Error::FromErrno(errno, "getcwd");
  return std::string(cwd) + "/" + *found;
}

}  // namespace

Result<Child> Child::Spawn(const SpawnOptions& options) {
  auto path = ResolveProgram(options);
  if (!path.ok()) return path.error();

  auto state = std::make_unique<State>();
  SpawnSetup setup;
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.dir.c_str());
  UniqueFd child_in, child_out, child_err;
  PLATFORM_RETURN_IF_ERROR(PlaceStream(setup, 0, options.stdin_mode, &state->in, &child_in));
  PLATFORM_RETURN_IF_ERROR(PlaceStream(setup, 1, options.stdout_mode, &state->out, &child_out));
  PLATFORM_RETURN_IF_ERROR(PlaceStream(setup, 2, options.stderr_mode, &state->err, &child_err));
  // Our descriptors are all close-on-exec; this also keeps out those that
  // other code opened without the flag.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(options.program);
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = BuildEnv(options);
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);

  pid_t pid = 0;
  int rc = 0;
  for (int attempt = 0;; ++attempt) {
    rc = posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    // ETXTBSY: a script just written is still open for writing in a child
    // that another thread is starting at this moment; that clears quickly.
    if (rc != ETXTBSY || attempt >= 8) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
  }
  if (rc != 0) return Wrap("fork/exec " + *path, Error::FromErrno(rc, ""));

  state->pid = pid;
  state->own_group = options.new_process_group;
  state->pidfd = OpenPidfd(pid);
  return Child(std::move(state));
}

Child::Child() = default;
Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() { Release(); }

pid_t Child::pid() const { return state_ ? state_->pid : 0; }
bool Child::own_group() const { return state_ && state_->own_group; }
int Child::exit_fd() const { return state_ ? state_->pidfd.get() : -1; }

UniqueFd& Child::stdin_pipe() { return state_->in; }
UniqueFd& Child::stdout_pipe() { return state_->out; }
UniqueFd& Child::stderr_pipe() { return state_->err; }

Result<std::optional<ExitStatus>> Child::TryWait() {
  if (!state_) return Error("wait: no process");
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return std::optional<ExitStatus>(state_->status);
  int st = 0;
  pid_t got;
  do {
    got = ::waitpid(state_->pid, &st, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Error::FromErrno(errno, "wait");
  if (got == 0) return std::optional<ExitStatus>();
  state_->reaped = true;
  state_->status = FromWaitStatus(st);
  // The pidfd stays open until the Child goes: another thread may be polling it.
  return std::optional<ExitStatus>(state_->status);
}

Result<std::optional<ExitStatus>> Child::WaitFor(Clock::duration timeout) {
  if (!state_) return Error("wait: no process");
  Clock::time_point deadline =
      timeout > Clock::time_point::max() - Clock::now() ? Clock::time_point::max() : Clock::now() + timeout;
  auto backoff = std::chrono::milliseconds(1);
  for (;;) {
    auto status = TryWait();
    if (!status.ok() || status->has_value()) return status;
    Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return std::optional<ExitStatus>();
    int fd = state_->pidfd.get();
    if (fd >= 0) {
      // Readable once the child has exited; reaping stays with TryWait.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      struct pollfd p = {fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(backoff, left));
      backoff = std::min(backoff * 2, std::chrono::milliseconds(50));
    }
  }
}

Result<ExitStatus> Child::Wait() {
  auto status = WaitFor(Clock::duration::max());
  if (!status.ok()) return status.error();
  return **status;
}

Status Child::Signal(int sig) {
  if (!state_) return Error("signal: no process");
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return Error("signal: process already finished");
  if (::kill(state_->pid, sig) != 0) return Error::FromErrno(errno, "signal");
  return OkStatus();
}

Status Child::SignalGroup(int sig) {
  if (!state_) return Error("signal: no process");
  if (state_->own_group) {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (::killpg(state_->pid, sig) == 0) return OkStatus();
  }
  return Signal(sig);
}

Status Child::SignalLiveGroup(int sig) {
  if (!state_) return Error("signal: no process");
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return Error("signal: process already finished");
  // Unreaped, the leader's pid cannot be handed out again, so the group id
  // still names our group.
  if (state_->own_group && ::killpg(state_->pid, sig) == 0) return OkStatus();
  if (::kill(state_->pid, sig) != 0) return Error::FromErrno(errno, "signal");
  return OkStatus();
}

void Child::Release() {
  if (!state_) return;
  std::unique_ptr<State> state = std::move(state_);
  if (state->pid > 0 && !state->reaped) ReapInBackground(state->pid, std::move(state->pidfd));
}

}  // namespace platform::process
