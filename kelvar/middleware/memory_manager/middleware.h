// -----------------------------------------------------------------------------
// File: middleware.h
// -----------------------------------------------------------------------------
//
// The memory manager ("memory_manager"): makes a session's conversation last
// across turns. At run start it puts the session's stored history in front of
// the run's new input; when the context manager compacts the conversation
// ("context_compacted") it rewrites the session's current.jsonl to the
// compacted list; at run end it appends the run's new messages to
// current.jsonl and to the day's archive. The files live under the session
// root: <root>/session/<session id>/ (kelvar/memory/session_files.h).
//
// Every message that is new in a run reaches the day's archive exactly once,
// also when a compaction took it out of the run's messages before run end.
//
// Example (how the server's chain builds it):
//
//   auto manager = memory_manager::Middleware::Create(session_files, session_root);
//   if (!manager.ok()) return platform::Wrap("memorymanager", manager.error());
//   middlewares.push_back(*manager);   // last in the chain
//
// Threads: one middleware serves every run of its agent, possibly at the same
// time; its only shared state is the store's cache (store.h), which locks
// itself. Per-run state lives in the run store (run_ledger.h). OnRunStart and
// OnRunEnd run on the run's producer; OnEvent runs on the emitting thread
// under the run emitter's lock, so the rewrite of current.jsonl is done before
// the "context_compacted" event is queued.

#ifndef KELVAR_MIDDLEWARE_MEMORY_MANAGER_MIDDLEWARE_H_
#define KELVAR_MIDDLEWARE_MEMORY_MANAGER_MIDDLEWARE_H_

#include <memory>
#include <string>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/middleware/memory_manager/store.h"
#include "kelvar/runtime/middleware.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_manager {

class Middleware final : public runtime::Middleware,
                         public runtime::RunStartHook,
                         public runtime::RunEndHook,
                         public runtime::EventObserver {
 public:
  // A memory manager whose session files are read and written through
  // `provider` under `session_root_dir` (when empty: each run's workspace
  // directory). Fails with "memorymanager: Provider is required".
  static platform::Result<std::shared_ptr<Middleware>> Create(
      std::shared_ptr<const fennix::fileprovider::FileProvider> provider, std::string session_root_dir);

  // "memory_manager".
  std::string Name() const override;

  // Restores the session's history (from the cache, else current.jsonl) in
  // front of the run's messages. Errors of the run's identity ("user_id is
  // required", ...) and of the session files ("memory: unmarshal
  // current.jsonl: ...") are returned unchanged and fail the run.
  platform::Status OnRunStart(const runtime::Context& ctx, runtime::RunContext& rc) override;

  // On "context_compacted", rewrites current.jsonl to the run's (compacted)
  // messages; an error fails the emission, and the context manager then takes
  // the compaction back. Other events only update the run's bookkeeping.
  platform::Status OnEvent(const runtime::Context& ctx, runtime::RunContext& rc, const event::EventPtr& event) override;

  // Appends the messages the run added to current.jsonl and to the day's
  // archive (rewrites current.jsonl instead when a compaction written during
  // the run was taken back). Also called for failed runs. Errors are returned
  // unchanged.
  platform::Status OnRunEnd(const runtime::Context& ctx, runtime::RunContext& rc,
                            const core::RunResult& result) override;

  // The session cache, for inspection.
  const Store& store() const { return store_; }

 private:
  Middleware(std::shared_ptr<const fennix::fileprovider::FileProvider> provider, std::string session_root_dir)
      : store_(std::move(provider)), session_root_dir_(std::move(session_root_dir)) {}

  // The session files of the run, or the error of its identity.
  platform::Result<SessionKey> KeyOf(const runtime::RunContext& rc) const;

  Store store_;
  const std::string session_root_dir_;
};

}  // namespace kelvar::middleware::memory_manager

#endif  // KELVAR_MIDDLEWARE_MEMORY_MANAGER_MIDDLEWARE_H_
