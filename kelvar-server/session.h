// -----------------------------------------------------------------------------
// File: session.h
// -----------------------------------------------------------------------------
//
// The session table and the turn state of each session. A session runs at
// most one turn at a time; a turn gets a fresh cancellable context that only
// `Interrupt` and `EndTurn` cancel. Sessions are never removed while the
// process lives.
//
// A session also keeps the latch of its latest agent run (run_latch.h): a
// run may still be finishing its run-end work after its turn has ended, and
// the session's next turn waits on that latch before starting its own run.
//
// Example:
//
//   auto session = store.Create("", cwd);          // new id
//   std::optional<Context> turn = session->BeginTurn();
//   if (!turn) ... // already running
//   ... run the turn with *turn ...
//   session->EndTurn();
//
// Sessions whose ids differ only by surrounding white space are separate
// sessions but share one transcript folder (the folder name is the trimmed
// id). They share a SessionFolder: while a turn of one runs, the others'
// turns are refused like a second turn of the same session, and the latest
// run's latch is the folder's, so that no two runs write the files at once.
//
// Locks: the table's lock around one lookup or insertion; each session's
// lock around `running` and the cancel handle; each folder's lock around
// `busy` and the latest run's latch. A folder's lock is taken alone or under
// its session's lock, never the other way round.

#ifndef KELVAR_SERVER_SESSION_H_
#define KELVAR_SERVER_SESSION_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kelvar-server/run_latch.h"
#include "platform/cancel/context.h"

namespace kelvar_server {

// The turn state shared by the sessions of one transcript folder.
class SessionFolder {
 public:
  // Marks the folder busy; false when it already is.
  bool TryAcquire();
  void Release();

  std::shared_ptr<RunLatch> last_run() const;
  void set_last_run(std::shared_ptr<RunLatch> run);

 private:
  mutable std::mutex mu_;  // guards busy_ and last_run_
  bool busy_ = false;
  std::shared_ptr<RunLatch> last_run_;
};

class Session {
 public:
  // Without a folder the session has one of its own.
  Session(std::string id, std::string cwd, std::shared_ptr<SessionFolder> folder = nullptr)
      : id_(std::move(id)),
        cwd_(std::move(cwd)),
        folder_(folder != nullptr ? std::move(folder) : std::make_shared<SessionFolder>()) {}

  const std::string& id() const { return id_; }
  // The working directory given when the session was created.
  const std::string& cwd() const { return cwd_; }

  // Starts a turn: nullopt when one is already running in this session or in
  // another of its folder; otherwise marks the session running and returns
  // the turn's new context, derived from no other context.
  std::optional<platform::cancel::Context> BeginTurn();

  // Cancels the running turn's context; the session stays running until
  // EndTurn. Does nothing when idle.
  void Interrupt();

  // Marks the session idle and cancels and drops the turn's context.
  void EndTurn();

  bool running() const;

  // The latch of the latest agent run in the session's folder; null before
  // the first.
  std::shared_ptr<RunLatch> last_run() const;
  // Records the latch of a run that is about to start.
  void set_last_run(std::shared_ptr<RunLatch> run);

 private:
  const std::string id_;
  const std::string cwd_;
  const std::shared_ptr<SessionFolder> folder_;
  mutable std::mutex mu_;  // guards running_ and cancel_
  bool running_ = false;
  std::optional<platform::cancel::CancelFunc> cancel_;
};

class SessionStore {
 public:
  // The session `id`, created idle with `cwd` when unknown; an existing
  // session is returned unchanged (its cwd is kept). An empty id is replaced
  // by a new 20-character sortable id. Ids are neither trimmed nor checked;
  // sessions whose trimmed ids are equal share a SessionFolder.
  std::shared_ptr<Session> Create(std::string_view id, std::string cwd);

  // The session `id` (exact match), or nullptr.
  std::shared_ptr<Session> Get(std::string_view id) const;

 private:
  mutable std::mutex mu_;  // guards both maps
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  std::map<std::string, std::shared_ptr<SessionFolder>, std::less<>> folders_;  // by trimmed id
};

}  // namespace kelvar_server

#endif  // KELVAR_SERVER_SESSION_H_
