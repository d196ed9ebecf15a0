/*
 * Keeps a per-session running flag and a per-folder busy flag that together allow only one turn
 * per transcript folder at a time. BeginTurn checks the session and then takes the folder under
 * the session lock. EndTurn releases the folder before clearing the session. Interrupt and EndTurn
 * call the cancel function only after the session lock is dropped. SessionStore maps each exact id
 * to its session and each trimmed id to a shared folder.
 */
#include "kelvar-server/session.h"

#include "platform/text/ids.h"
#include "platform/text/utf8.h"

namespace kelvar_server {

namespace cancel = platform::cancel;

bool SessionFolder::TryAcquire() {
  std::lock_guard lock(mu_);
  if (busy_) return false;
  busy_ = true;
  return true;
}

void SessionFolder::Release() {
  std::lock_guard lock(mu_);
  busy_ = false;
}

std::shared_ptr<RunLatch> SessionFolder::last_run() const {
  std::lock_guard lock(mu_);
  return last_run_;
}

void SessionFolder::set_last_run(std::shared_ptr<RunLatch> run) {
  std::lock_guard lock(mu_);
  last_run_ = std::move(run);
}

std::optional<cancel::Context> Session::BeginTurn() {
  std::lock_guard lock(mu_);
  // running_ is checked first, so a second BeginTurn on the same session never touches the folder;
  // when the folder is refused, this session stays idle.
  if (running_ || !folder_->TryAcquire()) return std::nullopt;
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
    // The handle is copied rather than moved, so EndTurn still finds it and cancels the turn
    // again.
    cancel_turn = cancel_;
  }
  if (cancel_turn) (*cancel_turn)();
}

void Session::EndTurn() {
  std::optional<cancel::CancelFunc> cancel_turn;
  {
    std::lock_guard lock(mu_);
    // Only a running session holds the folder; releasing it on an idle EndTurn would free another
    // session's turn.
    if (running_) folder_->Release();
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

std::shared_ptr<RunLatch> Session::last_run() const { return folder_->last_run(); }

void Session::set_last_run(std::shared_ptr<RunLatch> run) { folder_->set_last_run(std::move(run)); }

std::shared_ptr<Session> SessionStore::Create(std::string_view id, std::string cwd) {
  // An empty id is replaced by a generated one before the lock is taken, and is then looked up
  // like any other id.
  std::string key = id.empty() ? platform::text::MakeSortableId() : std::string(id);
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  if (it != sessions_.end()) return it->second;
  // Keying by the trimmed id makes " a " and "a" share one folder; operator[] inserts a null
  // entry, which the next line fills.
  std::shared_ptr<SessionFolder>& folder = folders_[std::string(platform::text::TrimSpace(key))];
  if (folder == nullptr) folder = std::make_shared<SessionFolder>();
  auto session = std::make_shared<Session>(key, std::move(cwd), folder);
  sessions_.emplace(std::move(key), session);
  return session;
}

std::shared_ptr<Session> SessionStore::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

}  // namespace kelvar_server
