#include "kelvar-server/session.h"

#include "platform/text/ids.h"

namespace kelvar_server {

namespace cancel = platform::cancel;

std::optional<cancel::Context> Session::BeginTurn() {
  std::lock_guard lock(mu_);
  if (running_) return std::nullopt;
  auto [context, cancel_turn] = cancel::WithCancel(cancel::Background());
  running_ = true;
  cancel_ = std::move(cancel_turn);
  return context;
}

// Cancelling runs the context's done-callbacks (aborting transfers, stopping
// children) on this thread; they run after the session lock is released so
// that no other lock is ever taken under it.
void Session::Interrupt() {
  std::optional<cancel::CancelFunc> cancel_turn;
  {
    std::lock_guard lock(mu_);
    cancel_turn = cancel_;
  }
  if (cancel_turn) (*cancel_turn)();
}

void Session::EndTurn() {
  std::optional<cancel::CancelFunc> cancel_turn;
  {
    std::lock_guard lock(mu_);
    running_ = false;
    cancel_turn = std::move(cancel_);
    cancel_.reset();
  }
  if (cancel_turn) (*cancel_turn)();
}

bool Session::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::shared_ptr<RunLatch> Session::last_run() const {
  std::lock_guard lock(mu_);
  return last_run_;
}

void Session::set_last_run(std::shared_ptr<RunLatch> run) {
  std::lock_guard lock(mu_);
  last_run_ = std::move(run);
}

std::shared_ptr<Session> SessionStore::Create(std::string_view id, std::string_view cwd) {
  std::string key = id.empty() ? platform::text::MakeSortableId() : std::string(id);
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  if (it != sessions_.end()) return it->second;
  auto session = std::make_shared<Session>(key, std::string(cwd));
  sessions_.emplace(std::move(key), session);
  return session;
}

std::shared_ptr<Session> SessionStore::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

}  // namespace kelvar_server
