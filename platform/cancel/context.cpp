#include "platform/cancel/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform::cancel {
namespace {

// The two end texts reach hosts and tests (a turn's error, orvel-cli's
// messages) and are matched there: a wire promise, kept word for word.
Error CanceledError() { return Error("context canceled", kCanceled); }
Error DeadlineError() { return Error("context deadline exceeded", kDeadlineExceeded); }

// `now + d`, saturated instead of overflowing for "wait forever" durations.
std::optional<Clock::time_point> AfterNow(Clock::duration d) {
  Clock::time_point now = Clock::now();
  if (d > Clock::time_point::max() - now) return std::nullopt;
  return now + d;
}

}  // namespace

namespace internal {

// The shared state behind a Context. `mu` guards `err`, `callbacks`,
// `running_id`, `running_thread`, `parent_link` and `timer_id`; `deadline` is
// fixed before the state is shared.
struct State : std::enable_shared_from_this<State> {
  ~State();

  // Ends the context with `e` unless it has ended already: wakes waiters,
  // drops the timer entry and the link to the parent, then runs the callbacks
  // on this thread.
  void End(const Error& e);

  // Registers `fn`, or runs it at once when the context has ended.
  Registration Add(std::function<void()> fn);

  // Unregisters callback `id`; waits while it runs on another thread.
  void Remove(uint64_t id);

  std::optional<Error> ErrCopy();

  std::mutex mu;
  std::condition_variable ended_cv;     // waiters of Wait/WaitFor
  std::condition_variable callback_cv;  // Remove waiting for a running callback
  std::atomic<bool> done{false};
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;  // ordered: run in registration order
  uint64_t next_id = 1;
  uint64_t running_id = 0;
  std::thread::id running_thread;
  Registration parent_link;
  uint64_t timer_id = 0;

 private:
  void RunCallbacks();
};

}  // namespace internal

namespace {

using internal::State;

// The one thread that ends contexts at their deadlines. It holds only weak
// links, so a context dropped before its deadline is simply skipped; Cancel
// removes the entry of a context that ended early, so the queue holds only
// live deadlines. Leaked on purpose: the detached thread may still use it
// while static objects are destroyed at exit.
class Timer {
 public:
  static Timer& Get() {
    static Timer* timer = new Timer();
    return *timer;
  }

  uint64_t Add(Clock::time_point when, std::weak_ptr<State> state) {
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t id = next_id_++;
    auto it = queue_.emplace(std::make_pair(when, id), std::move(state)).first;
    index_.emplace(id, when);
    StartLocked();
    if (it == queue_.begin()) cv_.notify_one();
    return id;
  }

  void Cancel(uint64_t id) {
    std::weak_ptr<State> dropped;  // released outside the lock
    std::lock_guard<std::mutex> lock(mu_);
    auto at = index_.find(id);
    if (at == index_.end()) return;
    auto it = queue_.find({at->second, id});
    dropped = std::move(it->second);
    queue_.erase(it);
    index_.erase(at);
  }

 private:
  void StartLocked() {
    if (started_) return;
    try {
      std::thread([this] { Loop(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // No thread now: the next Add tries again.
    }
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: the entry may be removed while we sleep.
      Clock::time_point when = first->first.first;
      if (when > Clock::now()) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::weak_ptr<State> weak = std::move(first->second);
      index_.erase(first->first.second);
      queue_.erase(first);
      lock.unlock();
      if (std::shared_ptr<State> state = weak.lock()) state->End(DeadlineError());
      lock.lock();
    }
  }

  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  std::map<std::pair<Clock::time_point, uint64_t>, std::weak_ptr<State>> queue_;
  std::unordered_map<uint64_t, Clock::time_point> index_;
  uint64_t next_id_ = 1;
  bool started_ = false;
};

}  // namespace

namespace internal {

State::~State() {
  if (timer_id != 0) Timer::Get().Cancel(timer_id);
  // parent_link's destructor unregisters this child from its parent.
}

std::optional<Error> State::ErrCopy() {
  std::lock_guard<std::mutex> lock(mu);
  return err;
}

void State::End(const Error& e) {
  Registration link;
  uint64_t timer = 0;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (err) return;
    err = e;
    done.store(true, std::memory_order_release);
    link = std::move(parent_link);
    timer = std::exchange(timer_id, 0);
  }
  ended_cv.notify_all();
  if (timer != 0) Timer::Get().Cancel(timer);
  link.Reset();
  RunCallbacks();
}

void State::RunCallbacks() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (callbacks.empty()) return;
      auto first = callbacks.begin();
      running_id = first->first;
      running_thread = std::this_thread::get_id();
      fn = std::move(first->second);
      callbacks.erase(first);
    }
    try {
      fn();
    } catch (...) {
      // A callback's failure must not stop the others or escape into the
      // thread that ended the context (possibly the timer thread).
    }
    fn = nullptr;  // its captures die before a waiting Remove may return
    {
      std::lock_guard<std::mutex> lock(mu);
      running_id = 0;
    }
    callback_cv.notify_all();
  }
}

Registration State::Add(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!err) {
      Registration reg;
      reg.state_ = shared_from_this();
      reg.id_ = next_id++;
      callbacks.emplace(reg.id_, std::move(fn));
      return reg;
    }
  }
  try {
    fn();
  } catch (...) {
    // As in RunCallbacks.
  }
  return Registration();
}

void State::Remove(uint64_t id) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::unique_lock<std::mutex> lock(mu);
  auto it = callbacks.find(id);
  if (it != callbacks.end()) {
    dropped = std::move(it->second);
    callbacks.erase(it);
    return;
  }
  if (running_id == id && running_thread != std::this_thread::get_id()) {
    callback_cv.wait(lock, [&] { return running_id != id; });
  }
}

size_t RegisteredCallbacks(const Context& ctx) {
  if (!ctx.state_) return 0;
  std::lock_guard<std::mutex> lock(ctx.state_->mu);
  return ctx.state_->callbacks.size();
}

}  // namespace internal

// --- Registration -----------------------------------------------------------

Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Registration::~Registration() { Reset(); }

void Registration::Reset() {
  std::shared_ptr<internal::State> state = std::move(state_);
  if (state) state->Remove(std::exchange(id_, 0));
}

// --- Context ----------------------------------------------------------------

Context::Context() = default;

bool Context::Done() const { return state_ && state_->done.load(std::memory_order_acquire); }

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  return state_->ErrCopy();
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

void Context::Wait() const {
  if (!state_) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->ended_cv.wait(lock, [&] { return state_->err.has_value(); });
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::optional<Clock::time_point> until = AfterNow(timeout);
  if (!until) {
    Wait();
    return true;
  }
  if (!state_) {
    std::this_thread::sleep_until(*until);
    return false;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  return state_->ended_cv.wait_until(lock, *until, [&] { return state_->err.has_value(); });
}

Status Context::Sleep(Clock::duration duration) const {
  if (WaitFor(duration)) return *Err();
  return OkStatus();
}

Registration Context::OnDone(std::function<void()> fn) const {
  if (!state_) return Registration();
  return state_->Add(std::move(fn));
}

// --- CancelFunc and constructors ---------------------------------------------

void CancelFunc::operator()() const {
  if (state_) state_->End(CanceledError());
}

Context Background() { return Context(); }

namespace {

// A new state linked to `parent`: it ends when the parent ends, and drops its
// link when it ends itself or is destroyed.
std::shared_ptr<State> MakeChild(const std::shared_ptr<State>& parent_state,
                                 std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<State>();
  state->deadline = deadline;
  if (!parent_state) return state;
  std::weak_ptr<State> weak = state;
  State* raw_parent = parent_state.get();  // alive while it runs its callbacks
  Registration link = parent_state->Add([weak, raw_parent] {
    if (std::shared_ptr<State> child = weak.lock()) child->End(*raw_parent->ErrCopy());
  });
  {
    std::lock_guard<std::mutex> lock(state->mu);
    if (!state->err) state->parent_link = std::move(link);
  }
  return state;  // `link`, if still here, is dropped: the child has ended already
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto state = MakeChild(parent.state_, parent.Deadline());
  return {Context(state), CancelFunc(state)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  std::optional<Clock::time_point> inherited = parent.Deadline();
  if (inherited && *inherited <= deadline) return WithCancel(parent);
  auto state = MakeChild(parent.state_, deadline);
  if (deadline <= Clock::now()) {
    state->End(DeadlineError());
  } else {
    uint64_t id = Timer::Get().Add(deadline, state);
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(state->mu);
      ended = state->err.has_value();
      if (!ended) state->timer_id = id;
    }
    if (ended) Timer::Get().Cancel(id);
  }
  return {Context(state), CancelFunc(state)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  std::optional<Clock::time_point> until = AfterNow(timeout);
  if (!until) return WithCancel(parent);
  return WithDeadline(parent, *until);
}

}  // namespace platform::cancel
