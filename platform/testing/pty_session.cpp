/*
 * Runs a program on a pseudo-terminal it spawns into a new session, and records what the terminal
 * shows. The constructor opens the master side, spawns the program with the terminal as fds 0-2,
 * and starts one reader thread. That thread appends all output to the shared State under `mu` and
 * signals `cv`; WaitForOutput and Wait sleep on that condition. The destructor kills the program's
 * process group, reaps it, joins the reader and only then closes the master. When any setup step
 * fails, pid stays 0, so ok() is false and every other method returns early.
 */
#include "platform/testing/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace platform::testing {

// Held behind a unique_ptr, so the reader thread's raw pointer stays valid until the destructor
// has joined it. `reaped` and `status` let Wait and the destructor call waitpid only once.
struct PtySession::State {
  int master = -1;
  pid_t pid = 0;
  bool reaped = false;
  int status = 0;
  std::thread reader;

  mutable std::mutex mu;  // guards output and ended
  std::condition_variable cv;
  std::string output;
  bool ended = false;

  // Reads the terminal until every holder of its other side has closed it.
  void ReadLoop() {
    char buf[4096];
    while (true) {
      ssize_t n = ::read(master, buf, sizeof buf);
      // A read cut short by a signal is retried, not taken as the end of the terminal.
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mu);
      if (n <= 0) {  // EIO: the program and everything it started let go of the terminal
        ended = true;
        cv.notify_all();
        return;
      }
      output.append(buf, static_cast<size_t>(n));
      cv.notify_all();
    }
  }
};

PtySession::PtySession(const std::string& path, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env)
    : state_(std::make_unique<State>()) {
  // O_CLOEXEC keeps the master side out of the spawned program, so only this object holds it.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "PtySession: no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) ::close(master);
    return;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    ADD_FAILURE() << "PtySession: ptsname: " << std::strerror(errno);
    ::close(master);
    return;
  }
  struct termios modes {};
  if (::tcgetattr(master, &modes) == 0) {
    // Without ONLCR a "\n" from the program stays one byte instead of becoming "\r\n"; the test
    // expects "on a tty\nhello\n" as is.
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);  // output as written
    ::tcsetattr(master, TCSANOW, &modes);
  }

  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argv_text, which is complete before they are taken and lives until
  // posix_spawn returns. envp is built the same way, from `env` only, so nothing of this process's
  // environment is passed on.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A new session first, then the terminal opened as 0, 1 and 2: the first
  // terminal a session leader opens becomes its controlling terminal.
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
  ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ADD_FAILURE() << "PtySession: spawn " << path << ": " << std::strerror(rc);
    ::close(master);
    return;
  }
  // These are stored only after a successful spawn; pid > 0 is what ok() tests.
  state_->master = master;
  state_->pid = pid;
  state_->reader = std::thread([s = state_.get()] { s->ReadLoop(); });
}

PtySession::~PtySession() {
  // Skipped when Wait has already reaped the process, since its pid may then belong to another
  // process.
  if (state_->pid > 0 && !state_->reaped) {
    ::kill(-state_->pid, SIGKILL);  // the session's process group: the program and what it started
    ::waitpid(state_->pid, &state_->status, 0);
  }
  if (state_->reader.joinable()) {
    // The reader ends once no process holds the terminal; closing our side
    // first would leave it blocked on a descriptor that could be reused.
    state_->reader.join();
  }
  if (state_->master >= 0) ::close(state_->master);
}

bool PtySession::ok() const { return state_->pid > 0; }

bool PtySession::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mu);
  // The predicate also turns true when the output has ended. The second find tells a match apart
  // from an ending without one, so an ended output without `text` returns false without waiting
  // out the timeout.
  return state_->cv.wait_for(lock, timeout, [&] {
    return state_->output.find(text) != std::string::npos || state_->ended;
  }) && state_->output.find(text) != std::string::npos;
}

bool PtySession::Write(std::string_view data) {
  if (!ok()) return false;
  while (!data.empty()) {
    ssize_t n = ::write(state_->master, data.data(), data.size());
    // A write cut short by a signal is retried. Partial writes are continued from where they
    // stopped, and a zero-byte write counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<int> PtySession::Wait(std::chrono::milliseconds timeout) {
  if (!ok()) return std::nullopt;
  // Only the first successful Wait reaps. Later calls reuse the stored status and return the same
  // value.
  if (!state_->reaped) {
    {
      std::unique_lock<std::mutex> lock(state_->mu);
      // The timeout covers only the wait for the reader to see the terminal released; the waitpid
      // after it blocks without a limit.
      if (!state_->cv.wait_for(lock, timeout, [&] { return state_->ended; })) return std::nullopt;
    }
    if (::waitpid(state_->pid, &state_->status, 0) != state_->pid) return std::nullopt;
    state_->reaped = true;
  }
  if (WIFEXITED(state_->status)) return WEXITSTATUS(state_->status);
  // A process ended by a signal gives 128 + the signal number, e.g. 137 for SIGKILL.
  return 128 + WTERMSIG(state_->status);
}

std::string PtySession::Output() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->output;
}

}  // namespace platform::testing
