/*
 * Implements the end-to-end test helpers: temporary folders, file and script helpers, RunProgram,
 * which runs a program to its end through process::Run, and ProgramSession, which keeps a program
 * running with piped streams. Both build their command through MakeCommand. HOME points at a
 * TempDir that MaybeTempHome makes only when neither options.home nor an env HOME is given, and
 * that folder lives exactly as long as the run or the session. A session's State owns the child,
 * its stdin, and a reader thread that drains stdout and stderr into mutex-guarded buffers, which
 * ReadLine, Wait and Stderr consume under a condition variable.
 */
#include "platform/testing/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/cancel/context.h"
#include "platform/process/child.h"
#include "platform/process/pipe.h"
#include "platform/process/run.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;
using process::UniqueFd;

// How long to wait for a full stdin pipe to take more before giving up.
constexpr auto kWriteGuard = std::chrono::seconds(10);

// Makes every folder under `root` writable again, so that a test that took
// permissions away does not leave its temporary folder behind.
void MakeWritable(const std::string& root) {
  // Errors collect in ec and are not reported: iteration stops at the first one, since this is
  // only a second attempt at cleanup.
  std::error_code ec;
  ::chmod(root.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Symlinked folders are skipped so that chmod never reaches outside the tree; files keep their
    // mode, because only a folder's own permissions block removing its entries.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
}

// The command for a program under test: HOME is `home` unless `env` names it.
process::Command MakeCommand(const std::string& path, const std::vector<std::string>& args,
                             const ProgramOptions& options, const std::string& home) {
  process::Command cmd;
  cmd.program = path;
  cmd.args = args;
  cmd.dir = options.cwd;
  cmd.env = options.env;
  cmd.clear_env = options.clear_env;
  // emplace never overwrites, so a HOME already in env stays, and the HOME is added even with
  // clear_env.
  cmd.env.emplace("HOME", home);
  return cmd;
}

// A temporary HOME, made only when the options name none.
std::optional<TempDir> MaybeTempHome(const ProgramOptions& options) {
  if (options.home || options.env.count("HOME") != 0) return std::nullopt;
  return std::optional<TempDir>(std::in_place);
}

// Empty only when env names HOME; MakeCommand's emplace then keeps that entry, so the empty value
// never reaches the program.
std::string HomeOf(const ProgramOptions& options, const std::optional<TempDir>& temp) {
  if (options.home) return *options.home;
  return temp ? temp->path() : std::string();
}

}  // namespace

// --- TempDir ----------------------------------------------------------------

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // With TMPDIR=/var/tmp the pattern is /var/tmp/lt-XXXXXX; mkdtemp replaces the X's inside the
  // buffer itself, which is why pattern.data() is passed and pattern then holds the real name.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lt-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "TempDir: mkdtemp " << pattern << ": " << std::strerror(errno);
    // path_ stays empty, which the destructor takes as nothing to remove.
    return;
  }
  // Resolved, so that it compares equal to what a child's getcwd reports.
  char resolved[PATH_MAX];
  path_ = ::realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
}

// The source is emptied so that only one object ever removes the folder.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // Moving the current folder into a local makes its destructor remove it when this block ends.
    TempDir old(std::move(*this));
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  // The first removal can fail when a test left a folder without write or search permission; the
  // tree is then made writable and removal is tried once more, ignoring any error left.
  if (ec) {
    MakeWritable(path_);
    fs::remove_all(path_, ec);
  }
}

std::string TempDir::Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::WriteFile(std::string_view relative, std::string_view content) const {
  std::string full = Join(relative);
  std::error_code ec;
  // Errors here are ignored; a parent that could not be made shows up as the stream failing below.
  fs::create_directories(fs::path(full).parent_path(), ec);
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check means a failed flush also shows in !file.
  file.close();
  if (!file) ADD_FAILURE() << "TempDir::WriteFile: cannot write " << full;
  return full;
}

std::string TempDir::ReadFile(std::string_view relative) const { return testing::ReadFile(Join(relative)); }

// --- Helpers ------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file leaves the stream failed, so the iterator range is empty and the
  // result is "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "ModeOf: cannot stat " << path << ": " << std::strerror(errno);
    return 0;
  }
  // Keeps the permission, set-id and sticky bits and drops the file-type bits, so a 0755 folder
  // gives 0755.
  return st.st_mode & 07777;
}

std::string WriteScript(const std::string& dir, const std::string& name, std::string_view body) {
  std::string content = body.substr(0, 2) == "#!" ? std::string(body) : "#!/bin/sh\n" + std::string(body);
  std::string path = dir + "/" + name;
  // The dot-named temporary sits in the same folder, so the rename replaces the target in a single
  // step.
  std::string temp = dir + "/." + name + ".writing";
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  // fchmod sets exactly 0755, because the mode given to open is reduced by the umask.
  bool ok = fd.valid() && process::WriteAll(fd.get(), content).ok() && ::fchmod(fd.get(), 0755) == 0;
  // Closed before the rename: on Linux, running a file that still has a writable descriptor open
  // fails with ETXTBSY.
  fd.reset();
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ADD_FAILURE() << "WriteScript: cannot write " << path << ": " << std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return path;
}

std::string PathWith(const std::string& dir) {
  const char* path = std::getenv("PATH");
  // With no PATH in this process, the fallback is /usr/bin:/bin.
  return dir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

std::string BuiltProgram(std::string_view name) {
  std::string var = "LT_";
  // "kelvar-server" gives LT_KELVAR_SERVER_BIN: dashes become underscores, and every other
  // character is upper-cased.
  for (char c : name) var += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  var += "_BIN";
  const char* value = std::getenv(var.c_str());
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << var << " is not set: list the program under PROGRAMS in this test's lt_test";
    return "";
  }
  return value;
}

// --- RunProgram ---------------------------------------------------------------

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args, const ProgramOptions& options) {
  // The temporary HOME is a local here, so it outlives process::Run and is removed when this
  // function returns.
  std::optional<TempDir> temp_home = MaybeTempHome(options);
  process::RunOptions run;
  // Assigning through the Command base fills only the command part of RunOptions; the run-specific
  // fields are set on the lines after.
  static_cast<process::Command&>(run) = MakeCommand(path, args, options, HomeOf(options, temp_home));
  run.input = options.stdin_text;
  run.timeout = options.timeout;
  // Bounds how long output is still read after the exit, which is the one second promised for
  // grandchildren that keep the pipes open.
  run.wait_delay = std::chrono::seconds(1);
  ProgramResult result;
  auto done = process::Run(cancel::Background(), run);
  if (!done.ok()) {
    ADD_FAILURE() << "RunProgram: " << done.error().text();
    return result;
  }
  // When a signal ends the program, exit_code is -1 and the signal number is in `signal`.
  result.exit_code = done->status.exited() ? done->status.code : -1;
  result.signal = done->status.signal;
  result.timed_out = done->timed_out;
  result.stdout_text = std::move(done->stdout_text);
  result.stderr_text = std::move(done->stderr_text);
  // A timed-out run still returns whatever output was collected, after the failure is recorded.
  if (result.timed_out) {
    ADD_FAILURE() << "RunProgram: " << path << " did not finish within " << options.timeout.count()
                  << " ms and was killed; its stderr:\n"
                  << result.stderr_text;
  }
  return result;
}

// --- ProgramSession -----------------------------------------------------------

// `mu` guards the buffers and flags the reader thread fills; everything else
// belongs to the test's thread.
struct ProgramSession::State {
  // Stopping here keeps the thread from outliving the buffers it writes.
  ~State() { StopReader(); }

  void StartReader() {
    auto stop_pipe = process::MakePipe();
    if (!stop_pipe.ok()) {
      ADD_FAILURE() << "ProgramSession: " << stop_pipe.error().text();
      return;
    }
    // The output pipes move out of the child so that the reader thread alone owns them; the stop
    // pipe gives another thread a way to wake its poll.
    stop = std::move(*stop_pipe);
    out = std::move(child.stdout_pipe());
    err = std::move(child.stderr_pipe());
    reader = std::thread([this] { ReadLoop(); });
  }

  void StopReader() {
    // Not joinable when StartReader failed before starting the thread, or after the session
    // destructor already stopped it and ~State calls again.
    if (!reader.joinable()) return;
    // One byte on the stop pipe wakes poll with fds[2] ready, so the loop ends even while a
    // grandchild keeps out or err open.
    char byte = 1;
    (void)!::write(stop.write.get(), &byte, 1);
    reader.join();
  }

  // Copies standard output and error into the buffers until both end or the
  // session is torn down (a leftover grandchild may hold them open forever).
  void ReadLoop() {
    char buf[65536];
    while (out.valid() || err.valid()) {
      struct pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {stop.read.get(), POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The stop signal is checked before any pending output, so teardown is never held back by a
      // busy stream.
      if (fds[2].revents != 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        UniqueFd& fd = i == 0 ? out : err;
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // An interrupted read is retried on the next poll round without ending the stream.
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mu);
        // Zero is end of file, and other read errors are handled the same way, so a broken stream
        // cannot keep the loop spinning.
        if (n <= 0) {
          fd.reset();
          (i == 0 ? out_ended : err_ended) = true;
        } else {
          (i == 0 ? out_buf : err_buf).append(buf, static_cast<size_t>(n));
        }
      }
      // Waiters are woken after every round, so ReadLine sees lines as soon as they arrive.
      cv.notify_all();
    }
    std::lock_guard<std::mutex> lock(mu);
    // Set on every way out, including stop and poll failure, so that ReadLine and AwaitStreamsEnd
    // waiters are always released.
    out_ended = err_ended = true;
    cv.notify_all();
  }

  // After the program exited: waits until the reader has taken in everything
  // it wrote, which is when both streams reach their end (or `timeout`
  // passes, for a grandchild that keeps them open).
  void AwaitStreamsEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu);
    // A time-out is not reported; Wait still returns the code, and Stderr shows whatever arrived.
    cv.wait_for(lock, timeout, [this] { return out_ended && err_ended; });
  }

  std::optional<TempDir> home;
  process::Child child;
  UniqueFd in;
  UniqueFd out;  // reader thread only
  UniqueFd err;  // reader thread only
  process::Pipe stop;
  std::thread reader;

  mutable std::mutex mu;
  std::condition_variable cv;
  std::string out_buf;
  std::string err_buf;
  bool out_ended = false;
  bool err_ended = false;
};

ProgramSession::ProgramSession(const std::string& path, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
  // Built in a local and moved into state_ only after a successful spawn, so a failed start leaves
  // ok() false and destroys the temporary HOME on return.
  auto state = std::make_unique<State>();
  state->home = MaybeTempHome(options);
  process::SpawnOptions spawn;
  static_cast<process::Command&>(spawn) = MakeCommand(path, args, options, HomeOf(options, state->home));
  spawn.stdin_mode = spawn.stdout_mode = spawn.stderr_mode = process::Stdio::kPipe;
  auto child = process::Child::Spawn(spawn);
  if (!child.ok()) {
    ADD_FAILURE() << "ProgramSession: " << child.error().text();
    return;
  }
  state->child = std::move(*child);
  state->in = std::move(state->child.stdin_pipe());
  (void)process::SetNonBlocking(state->in.get(), true);
  state->StartReader();
  state_ = std::move(state);
  // Sent through Write only after state_ is set, because Write returns false without it.
  if (!options.stdin_text.empty()) Write(options.stdin_text);
}

ProgramSession::~ProgramSession() {
  if (!state_) return;
  // Closing stdin first lets a program that ends at end of input be already gone when TryWait
  // checks.
  state_->in.reset();
  // While the child is not reaped its pid still names the group, so the
  // group kill cannot reach an unrelated process.
  auto exited = state_->child.TryWait();
  // Only a child that TryWait reports as still running is killed and waited for; if TryWait itself
  // fails, nothing is signalled.
  if (exited.ok() && !exited->has_value()) {
    (void)state_->child.SignalGroup(SIGKILL);
    (void)state_->child.Wait();
  }
  state_->StopReader();
}

bool ProgramSession::ok() const { return state_ != nullptr; }

pid_t ProgramSession::pid() const { return state_ ? state_->child.pid() : 0; }

bool ProgramSession::WriteLine(std::string_view line) {
  std::string data(line);
  data += '\n';
  return Write(data);
}

bool ProgramSession::Write(std::string_view data) {
  // in is reset by CloseStdin, after which every write reports false.
  if (!state_ || !state_->in) return false;
  auto give_up = std::chrono::steady_clock::now() + kWriteGuard;
  while (!data.empty()) {
    // stdin is non-blocking, so a full pipe gives 0 instead of blocking the test. The loop then
    // polls up to 100 ms for room, and the deadline counts from the start of the call, not from
    // the last progress.
    auto n = process::WriteSome(state_->in.get(), data);
    if (!n.ok()) return false;
    data.remove_prefix(*n);
    if (*n > 0) continue;
    if (std::chrono::steady_clock::now() >= give_up) {
      ADD_FAILURE() << "ProgramSession::Write: the program has not read its input for 10 s";
      return false;
    }
    struct pollfd p = {state_->in.get(), POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
  return true;
}

std::optional<std::string> ProgramSession::ReadLine(std::chrono::milliseconds timeout) {
  if (!state_) return std::nullopt;
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait_for(lock, timeout,
                      [&] { return state_->out_buf.find('\n') != std::string::npos || state_->out_ended; });
  std::string& buf = state_->out_buf;
  size_t nl = buf.find('\n');
  // Without a line feed, a partial line is given only after the output ended: a buffer "ab" gives
  // nullopt while the program runs and "ab" once out_ended is set, while an empty buffer after the
  // end gives nullopt.
  if (nl == std::string::npos && !(state_->out_ended && !buf.empty())) return std::nullopt;
  // For "x\ny" the line is "x", two bytes are erased with the line feed, and "y" remains.
  size_t take = nl == std::string::npos ? buf.size() : nl + 1;
  std::string line = buf.substr(0, nl == std::string::npos ? buf.size() : nl);
  buf.erase(0, take);
  return line;
}

void ProgramSession::CloseStdin() {
  if (state_) state_->in.reset();
}

std::optional<int> ProgramSession::Wait(std::chrono::milliseconds timeout) {
  if (!state_) return std::nullopt;
  auto status = state_->child.WaitFor(timeout);
  // An empty optional means the program still ran when the timeout passed.
  if (!status.ok() || !status->has_value()) return std::nullopt;
  // Output written just before the exit may still be in the pipes: callers
  // read Stderr() right after Wait().
  state_->AwaitStreamsEnd(timeout);
  const process::ExitStatus& s = **status;
  // A death by SIGKILL (9) gives 137, the way a shell reports it.
  return s.exited() ? s.code : 128 + s.signal;
}

std::string ProgramSession::Stderr() const {
  if (!state_) return "";
  std::lock_guard<std::mutex> lock(state_->mu);
  // A copy is taken under the lock, because the reader may be appending.
  return state_->err_buf;
}

}  // namespace platform::testing
