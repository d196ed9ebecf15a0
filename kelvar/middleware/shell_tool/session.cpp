#include "kelvar/middleware/shell_tool/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>
#include <utility>

#include "kelvar/middleware/shell_tool/output_text.h"
#include "platform/process/pipe.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::shell_tool {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// `timeout` from now, saturated instead of overflowing.
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::nanoseconds timeout) {
  auto now = std::chrono::steady_clock::now();
  auto limit = std::chrono::steady_clock::time_point::max() - now;
  if (timeout >= limit) return std::chrono::steady_clock::time_point::max();
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

enum class Writable { kYes, kDeadline, kCanceled };

// Waits until `fd` takes input again (or has an error for the write to
// report), `deadline` passes or `ctx` ends.
Writable AwaitWritable(const platform::cancel::Context& ctx, int fd, std::chrono::steady_clock::time_point deadline) {
  // The end of `ctx` makes `wake` readable, so the poll needs no time slices.
  platform::process::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  platform::cancel::Registration on_end;
  if (wake) {
    on_end = ctx.OnDone([wake_fd = wake.get()] {
      uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    });
  }
  for (;;) {
    if (ctx.Done()) return Writable::kCanceled;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Writable::kDeadline;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // Without an eventfd the end of `ctx` is noticed within a slice.
    if (!wake) wait = std::min(wait, std::chrono::milliseconds(50));
    const int timeout_ms = static_cast<int>(std::min<int64_t>(wait.count(), INT32_MAX));
    std::array<pollfd, 2> fds{pollfd{.fd = fd, .events = POLLOUT, .revents = 0},
                              pollfd{.fd = wake.get(), .events = POLLIN, .revents = 0}};
    const int ready = ::poll(fds.data(), wake ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) return Writable::kYes;  // the write tells what is wrong
    if (ready > 0 && fds[0].revents != 0) return Writable::kYes;
  }
}

}  // namespace

ShellSession::ShellSession(std::string id, std::string command, int64_t output_limit,
                           std::shared_ptr<const platform::text::KnownSecrets> secrets)
    : id_(std::move(id)),
      command_(std::move(command)),
      started_at_(UnixNow()),
      output_limit_(static_cast<size_t>(output_limit < 1 ? 1 << 20 : output_limit)),
      secrets_(std::move(secrets)) {
  if (secrets_ != nullptr && !secrets_->empty()) mask_ = std::make_unique<platform::text::SecretStream>(*secrets_);
}

void ShellSession::SetProcess(std::shared_ptr<platform::process::Child> child, platform::process::UniqueFd stdin_fd) {
  // Writes wait for room with a deadline (poll), never inside write(2).
  if (stdin_fd) (void)platform::process::SetNonBlocking(stdin_fd.get(), true);
  std::lock_guard<std::mutex> lock(mu_);
  pid_ = child ? child->pid() : 0;
  child_ = std::move(child);
  if (stdin_fd) stdin_ = std::make_shared<platform::process::UniqueFd>(std::move(stdin_fd));
}

void ShellSession::AppendOutput(std::string_view data) {
  if (data.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (mask_ == nullptr) return AppendLocked(data);
  std::string masked = mask_->Feed(data);
  // A descendant that kept the pipes open writes after the end: nothing
  // will flush what the stream holds back then.
  if (done_) masked += mask_->Finish();
  AppendLocked(masked);
}

void ShellSession::AppendLocked(std::string_view data) {
  if (data.empty()) return;
  size_t room = output_limit_ > output_.size() ? output_limit_ - output_.size() : 0;
  if (data.size() <= room) {
    output_.Append(data);
    return;
  }
  // Cut on a character boundary, and the marker never follows the first
  // bytes of a character whose rest is dropped.
  output_.Append(platform::text::TruncateBytes(data, room));
  if (!output_truncated_) {
    output_.DropBack(platform::text::IncompleteUtf8Tail(output_.text()));
    output_.Append(kTruncationMarker);
    output_truncated_ = true;
  }
}

void ShellSession::MarkDone(int exit_code) {
  std::shared_ptr<platform::process::UniqueFd> stdin_fd;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_) return;
    // What the mask held back is output too: "done" promises all of it.
    if (mask_ != nullptr) AppendLocked(mask_->Finish());
    done_ = true;
    exit_code_ = exit_code;
    ended_at_ = UnixNow();
    stdin_fd = std::move(stdin_);
    // The process has been reaped (or killed and left to its waiter): the
    // descriptors that watch it close once the waiter lets go too, not
    // when the table forgets the session.
    child_.reset();
  }
  // Closed here, or by a write still under way when it finishes.
}

bool ShellSession::IsDone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return done_;
}

std::string ShellSession::Status() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::string(done_ ? kStatusDone : kStatusRunning);
}

int ShellSession::ExitCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return exit_code_;
}

ShellSession::OutputPart ShellSession::Read(size_t max_bytes, const Fits& fits) {
  std::lock_guard<std::mutex> lock(mu_);
  return TakeLocked(max_bytes, fits);
}

ShellSession::OutputPart ShellSession::Reread(const OutputPart& given_back, size_t max_bytes, const Fits& fits) {
  std::lock_guard<std::mutex> lock(mu_);
  output_.GiveBack(given_back.text, given_back.spans);
  return TakeLocked(max_bytes, fits);
}

ShellSession::OutputPart ShellSession::TakeLocked(size_t max_bytes, const Fits& fits) {
  std::string_view unread = output_.text();
  // A character still arriving: handing out its first bytes now would make
  // them, and later the rest, two U+FFFD.
  const bool receiving = !done_ && copiers_running_ > 0;
  if (receiving) unread.remove_suffix(platform::text::IncompleteUtf8Tail(unread));
  auto piece = [&](size_t n) { return platform::text::TruncateBytes(unread, n); };
  auto fits_piece = [&](std::string_view text) {
    return fits(Draft{.text = text, .remaining = unread.size() - text.size(), .done = done_, .exit_code = exit_code_});
  };
  // The longest fitting piece: the largest byte count n whose piece fits
  // (growing n never shrinks the piece, so a bisection finds it).
  size_t lo = 0;
  size_t hi = std::min(unread.size(), max_bytes);
  if (!fits_piece(piece(hi))) {
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (fits_piece(piece(mid))) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
  } else {
    lo = hi;
  }
  const size_t taken = piece(lo).size();
  const size_t remaining = unread.size() - taken;
  OutputBuffer::Piece front = output_.Take(taken);
  return OutputPart{.text = std::move(front.text),
                    .remaining = remaining,
                    .done = done_,
                    .exit_code = exit_code_,
                    .spans = std::move(front.spans)};
}

ShellSession::WriteOutcome ShellSession::Write(const platform::cancel::Context& ctx, std::string_view data,
                                               std::chrono::nanoseconds deadline) {
  const auto give_up = DeadlineAfter(deadline);
  auto timed_out = [&] {
    return platform::Error("write deadline of " + FormatDuration(deadline) + " passed", platform::kDeadlineExceeded);
  };
  std::shared_ptr<platform::process::UniqueFd> fd;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!write_turn_.wait_until(lock, give_up, [this] { return !writing_; })) return {0, timed_out()};
    if (done_) return {0, platform::Error("session already completed")};
    if (!stdin_ || !*stdin_) return {0, platform::Error("session stdin is not available")};
    fd = stdin_;
    writing_ = true;
  }
  // The turn passes on however the write ends.
  struct TurnEnd {
    ShellSession* session;
    ~TurnEnd() {
      {
        std::lock_guard<std::mutex> lock(session->mu_);
        session->writing_ = false;
      }
      session->write_turn_.notify_one();
    }
  } turn_end{this};
  WriteOutcome out;
  while (out.written < data.size()) {
    auto n = platform::process::WriteSome(fd->get(), data.substr(out.written));
    if (!n.ok()) return {out.written, n.error()};
    out.written += *n;
    if (*n > 0) continue;
    // Full: wait for room, the deadline or the end of the call.
    switch (AwaitWritable(ctx, fd->get(), give_up)) {
      case Writable::kYes: break;
      case Writable::kDeadline: return {out.written, timed_out()};
      case Writable::kCanceled: return {out.written, platform::Error("interrupted", platform::kCanceled)};
    }
  }
  return out;
}

SessionInfo ShellSession::Info() const {
  std::lock_guard<std::mutex> lock(mu_);
  return SessionInfo{.id = id_,
                     .command = command_,
                     .status = std::string(done_ ? kStatusDone : kStatusRunning),
                     .pid = pid_,
                     .started_at = started_at_,
                     .exit_code = exit_code_};
}

platform::Status ShellSession::KillGroup() {
  std::shared_ptr<platform::process::Child> child;
  {
    std::lock_guard<std::mutex> lock(mu_);
    child = child_;
  }
  if (!child) return platform::Error("signal: no process");
  platform::Status killed = child->SignalLiveGroup(SIGKILL);
  // The shell is gone but members of its group are left: while they are,
  // the group's id is theirs.
  if (!killed.ok() && GroupAlive()) return child->SignalGroup(SIGKILL);
  return killed;
}

platform::Status ShellSession::SignalGroup(int sig) {
  std::shared_ptr<platform::process::Child> child;
  {
    std::lock_guard<std::mutex> lock(mu_);
    child = child_;
  }
  if (!child) return platform::Error("signal: no process");
  return child->SignalGroup(sig);
}

bool ShellSession::GroupAlive() const {
  pid_t group = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (child_ && child_->own_group()) group = pid_;
  }
  return group > 0 && ::kill(-group, 0) == 0;
}

void ShellSession::SetCopiers(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  copiers_running_ = count;
}

void ShellSession::CopierDone() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    --copiers_running_;
  }
  copiers_cv_.notify_all();
}

bool ShellSession::WaitCopiers(std::chrono::nanoseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return copiers_cv_.wait_until(lock, DeadlineAfter(timeout), [this] { return copiers_running_ <= 0; });
}

int64_t ShellSession::EndedAt() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_at_;
}

platform::Result<std::shared_ptr<SessionTable>> SessionTable::Create(std::chrono::nanoseconds interval) {
  std::shared_ptr<SessionTable> table(new SessionTable());
  try {
    // Joined by the destructor, so the raw pointer never outlives the table.
    table->cleanup_ = std::thread([raw = table.get(), interval] { raw->CleanupLoop(interval); });
  } catch (const std::system_error& e) {
    return platform::Error(std::string("start session clean-up: ") + e.what());
  }
  return table;
}

SessionTable::~SessionTable() {
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (cleanup_.joinable()) cleanup_.join();
}

void SessionTable::CleanupLoop(std::chrono::nanoseconds interval) {
  std::unique_lock<std::mutex> lock(stop_mu_);
  for (;;) {
    if (stop_cv_.wait_for(lock, interval, [this] { return stopping_; })) return;
    lock.unlock();
    CleanupDoneOlderThan(std::chrono::duration_cast<std::chrono::seconds>(kCleanupAge), UnixNow());
    lock.lock();
  }
}

void SessionTable::Add(SessionPtr session) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  sessions_[session->id()] = std::move(session);
}

platform::Result<SessionPtr> SessionTable::Get(const std::string& id) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return platform::Error("session not found", platform::kNotFound);
  return it->second;
}

void SessionTable::Remove(const std::string& id) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  sessions_.erase(id);
}

std::vector<SessionInfo> SessionTable::List() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  std::vector<SessionInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) out.push_back(session->Info());
  return out;
}

size_t SessionTable::CleanupDoneOlderThan(std::chrono::seconds age, int64_t now_unix) {
  const int64_t cutoff = now_unix - age.count();
  std::unique_lock<std::shared_mutex> lock(mu_);
  return std::erase_if(sessions_, [cutoff](const auto& entry) {
    const SessionPtr& session = entry.second;
    return session->IsDone() && session->EndedAt() < cutoff;
  });
}

}  // namespace kelvar::middleware::shell_tool
