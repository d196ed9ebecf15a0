#include "platform/process/run.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process/pipe.h"

namespace platform::process {
namespace {

using cancel::Clock;

// How often the loop looks at a child that has no pidfd to poll.
constexpr auto kNoPidfdTick = std::chrono::milliseconds(10);

// `now + d`, saturated so that "forever" durations do not overflow.
Clock::time_point Later(Clock::time_point now, Clock::duration d) {
  return d > Clock::time_point::max() - now ? Clock::time_point::max() : now + d;
}

// A run's process group as the registry sees it. The child is shared with
// the run, so that an EndAll under way may still signal it when the run has
// just returned.
class RunGroup final : public ChildRegistry::Member {
 public:
  explicit RunGroup(std::shared_ptr<Child> child) : child_(std::move(child)) {}

  void Signal(int sig) override {
    if (child_->SignalLiveGroup(sig).ok()) return;
    // The child has been reaped; what it left in its group while the run
    // still reads the output is the run's (the group id is not given to
    // anyone else while it has members).
    if (LeftoversHeld()) (void)child_->SignalGroup(sig);
  }

  bool Alive() const override { return child_->SignalLiveGroup(0).ok() || LeftoversHeld(); }

  // The run is over: what is left in the group is no longer looked after.
  void LetGo() { held_.store(false); }

 private:
  bool LeftoversHeld() const { return held_.load() && child_->own_group() && ::kill(-child_->pid(), 0) == 0; }

  const std::shared_ptr<Child> child_;
  std::atomic<bool> held_{true};
};

// One captured output stream.
struct Capture {
  UniqueFd fd;
  std::string* text = nullptr;
  uint64_t* bytes = nullptr;
  size_t limit = 0;
  std::string* tail = nullptr;
  size_t tail_limit = 0;

  // Reads what is there; closes the stream at end of file or on an error.
  void ReadAvailable() {
    char buf[65536];
    const ReadSomeResult read = ReadSome(fd.get(), buf);
    if (read.ended) {
      fd.reset();
      return;
    }
    const size_t n = read.bytes;
    if (n == 0) return;
    *bytes += static_cast<uint64_t>(n);
    size_t keep = n;
    if (limit > 0) keep = std::min(keep, limit - std::min(limit, text->size()));
    text->append(buf, keep);
    if (tail_limit > 0 && keep < n) {
      tail->append(buf + keep, n - keep);
      if (tail->size() > tail_limit) tail->erase(0, tail->size() - tail_limit);
    }
  }
};

// The state of one Run between poll rounds.
class Runner {
 public:
  Runner(const cancel::Context& ctx, const RunOptions& options) : ctx_(ctx), options_(options) {}
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() {
    if (group_) group_->LetGo();
  }

  // Starts the child as `spawn` says and runs it to its end.
  Result<RunResult> Execute(const SpawnOptions& spawn);

 private:
  Status Start(const SpawnOptions& spawn);
  Status Setup();
  void Stop(Clock::time_point now);
  void CloseOutputs();
  void KillAndReap();
  void OnExit(const ExitStatus& status, Clock::time_point now);
  void FeedInput();
  Status PollOnce(Clock::time_point now);
  bool OutputsOpen() const { return out_.fd.valid() || err_.fd.valid(); }

  const cancel::Context& ctx_;
  const RunOptions& options_;
  // Held while the child is being started and while the cancellation
  // callback kills it, so that callback never misses a child just started.
  std::mutex start_mu_;
  // Shared with the registry's view of the group (RunGroup).
  const std::shared_ptr<Child> child_ = std::make_shared<Child>();
  std::shared_ptr<RunGroup> group_;
  ChildRegistry::Registration registration_;  // leaves the registry before the child goes
  RunResult result_;
  Capture out_;
  Capture err_;
  UniqueFd in_;
  std::string_view input_left_;
  Pipe wake_;  // written by the context's callback; outlives `on_done_`
  cancel::Registration on_done_;
  bool exited_ = false;
  bool stopping_ = false;
  std::optional<Clock::time_point> deadline_;     // the time-out
  std::optional<Clock::time_point> kill_at_;      // SIGKILL after the grace period
  std::optional<Clock::time_point> drain_until_;  // end of the wait delay
};

// The wake-up pipe and the context's callback come first, so that a
// cancellation racing with the start still finds the child (start_mu_).
Status Runner::Start(const SpawnOptions& spawn) {
  auto wake = MakePipe();
  if (!wake.ok()) return wake.error();
  wake_ = std::move(*wake);
  PLATFORM_RETURN_IF_ERROR(SetNonBlocking(wake_.write.get(), true));
  bool kill_now = options_.kill_in_cancel_callback && options_.stop_action == StopAction::kKill;
  on_done_ = ctx_.OnDone([this, kill_now, fd = wake_.write.get()] {
    if (kill_now) KillAndReap();
    char byte = 1;
    (void)!::write(fd, &byte, 1);
  });
  // Admitted first, so that an exit that has begun starts nothing, and one
  // that begins now waits until the child is in the registry.
  std::optional<ChildRegistry::Start> admitted =
      options_.registry != nullptr ? options_.registry->BeginStart() : std::nullopt;
  if (options_.registry != nullptr && !admitted) return Error("start: the program is exiting", kProgramExiting);
  std::lock_guard<std::mutex> lock(start_mu_);
  auto child = Child::Spawn(spawn);
  if (!child.ok()) return child.error();
  *child_ = std::move(*child);
  if (admitted) {
    group_ = std::make_shared<RunGroup>(child_);
    registration_ = admitted->Add(group_);
  }
  return OkStatus();
}

Status Runner::Setup() {
  out_ = Capture{std::move(child_->stdout_pipe()),
                 &result_.stdout_text,
                 &result_.stdout_bytes,
                 options_.stdout_limit,
                 &result_.stdout_tail,
                 options_.stdout_limit > 0 ? options_.stdout_tail_limit : 0};
  err_ = Capture{std::move(child_->stderr_pipe()),
                 &result_.stderr_text,
                 &result_.stderr_bytes,
                 options_.stderr_limit,
                 &result_.stderr_tail,
                 options_.stderr_limit > 0 ? options_.stderr_tail_limit : 0};
  in_ = std::move(child_->stdin_pipe());
  if (options_.input) input_left_ = *options_.input;
  for (int fd : {out_.fd.get(), err_.fd.get(), in_.get()}) {
    if (fd >= 0) PLATFORM_RETURN_IF_ERROR(SetNonBlocking(fd, true));
  }
  if (options_.timeout > Clock::duration::zero()) deadline_ = Later(Clock::now(), options_.timeout);
  return OkStatus();
}

// Runs on the thread that ended the context; Child's wait and signal calls
// may race with Run's own thread.
void Runner::KillAndReap() {
  std::lock_guard<std::mutex> lock(start_mu_);
  if (!child_->SignalLiveGroup(SIGKILL).ok()) return;  // not started, or reaped already
  (void)child_->WaitFor(options_.kill_grace);
}

void Runner::CloseOutputs() {
  if (OutputsOpen()) result_.output_incomplete = true;
  out_.fd.reset();
  err_.fd.reset();
}

// The time-out passed or the context ended before the child exited.
void Runner::Stop(Clock::time_point now) {
  in_.reset();
  if (options_.stop_action == StopAction::kAbandon) {
    result_.abandoned = true;
    CloseOutputs();
    // The child goes to the background reaper when the run's hold on it
    // ends (Child's destructor), which no other thread can be inside then.
    return;
  }
  stopping_ = true;
  (void)child_->SignalLiveGroup(options_.stop_signal);
  if (options_.stop_signal != SIGKILL) kill_at_ = Later(now, options_.kill_grace);
}

void Runner::OnExit(const ExitStatus& status, Clock::time_point now) {
  exited_ = true;
  result_.status = status;
  in_.reset();
  kill_at_.reset();
  drain_until_ = Later(now, options_.wait_delay);
}

void Runner::FeedInput() {
  auto n = WriteSome(in_.get(), input_left_);
  if (!n.ok()) {  // the child closed its input: what is left is dropped
    in_.reset();
    return;
  }
  input_left_.remove_prefix(*n);
  if (input_left_.empty()) in_.reset();
}

Status Runner::PollOnce(Clock::time_point now) {
  std::optional<Clock::time_point> wake_at;
  auto earliest = [&](std::optional<Clock::time_point> t) {
    if (t && (!wake_at || *t < *wake_at)) wake_at = t;
  };
  if (!exited_ && !stopping_) earliest(deadline_);
  if (!exited_ && child_->exit_fd() < 0) earliest(now + kNoPidfdTick);
  earliest(kill_at_);
  if (exited_) earliest(drain_until_);

  enum { kOut, kErr, kIn, kExit, kWake, kCount };
  struct pollfd fds[kCount] = {};
  fds[kOut] = {out_.fd.get(), POLLIN, 0};
  fds[kErr] = {err_.fd.get(), POLLIN, 0};
  fds[kIn] = {in_.get(), POLLOUT, 0};
  fds[kExit] = {exited_ ? -1 : child_->exit_fd(), POLLIN, 0};
  fds[kWake] = {stopping_ ? -1 : wake_.read.get(), POLLIN, 0};  // poll skips negative descriptors

  int timeout_ms = -1;
  if (wake_at) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - now).count();
    timeout_ms = static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
  }
  if (::poll(fds, kCount, timeout_ms) < 0) {
    if (errno == EINTR) return OkStatus();
    return Error::FromErrno(errno, "poll");
  }
  if (fds[kOut].revents != 0) out_.ReadAvailable();
  if (fds[kErr].revents != 0) err_.ReadAvailable();
  if (fds[kIn].revents != 0) FeedInput();
  if (fds[kWake].revents != 0) {
    if (exited_) {
      CloseOutputs();  // the caller gave up: no more waiting for stragglers
    } else {
      result_.canceled = ctx_.Err();
      Stop(Clock::now());
    }
  }
  return OkStatus();
}

Result<RunResult> Runner::Execute(const SpawnOptions& spawn) {
  PLATFORM_RETURN_IF_ERROR(Start(spawn));
  Status setup = Setup();
  if (!setup.ok()) {
    (void)child_->SignalLiveGroup(SIGKILL);
    (void)child_->Wait();
    return setup.error();
  }
  if (in_ && input_left_.empty()) in_.reset();
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!exited_) {
      auto status = child_->TryWait();
      if (!status.ok()) return status.error();
      if (status->has_value()) OnExit(**status, now);
    }
    if (exited_ && (!OutputsOpen() || now >= *drain_until_)) {
      CloseOutputs();
      return std::move(result_);
    }
    if (!exited_ && !stopping_ && deadline_ && now >= *deadline_) {
      result_.timed_out = true;
      Stop(now);
    }
    if (result_.abandoned) return std::move(result_);
    if (kill_at_ && now >= *kill_at_) {
      (void)child_->SignalLiveGroup(SIGKILL);
      kill_at_.reset();
    }
    Status polled = PollOnce(now);
    if (!polled.ok()) {
      (void)child_->SignalLiveGroup(SIGKILL);
      (void)child_->Wait();
      return polled.error();
    }
    if (result_.abandoned) return std::move(result_);
  }
}

}  // namespace

Result<RunResult> Run(const cancel::Context& ctx, const RunOptions& options) {
  if (auto err = ctx.Err()) return *err;
  SpawnOptions spawn;
  static_cast<Command&>(spawn) = options;
  spawn.stdin_mode = options.input ? Stdio::kPipe : (options.inherit_stdin ? Stdio::kInherit : Stdio::kNull);
  spawn.stdout_mode = Stdio::kPipe;
  spawn.stderr_mode = options.merge_stderr ? Stdio::kStdout : Stdio::kPipe;
  Runner runner(ctx, options);
  return runner.Execute(spawn);
}

}  // namespace platform::process
