// -----------------------------------------------------------------------------
// File: run_ledger.h
// -----------------------------------------------------------------------------
//
// Per-run bookkeeping of the memory manager: which of the run's messages are
// already in current.jsonl (the persisted count, kept in the run store under
// "_kelvar_memory_manager_persisted_count"), and which messages that are new
// in this run have not reached the day's archive yet.
//
// The second part matters when the context manager compacts: the compaction
// replaces the run's messages, so the new messages it summarised away would
// never be appended at run end. The ledger keeps copies of the run's new
// messages as they appear (it looks at every event) and moves them to an
// archive backlog when a compaction is written. It also notices when a
// compaction that was written to current.jsonl is taken back afterwards (the
// context manager restores the old messages when the "context_compacted" event
// cannot be delivered), so that run end rewrites current.jsonl instead of
// appending to a file that no longer matches the run's messages.
//
// Example (the memory manager's hooks):
//
//   auto ledger = RunLedger::Start(rc.local);          // run start
//   ledger->Restored(history_size);
//   ledger->Observe(rc.state.messages);                // every other event
//   ledger->Compacted(rc.state.messages);              // after the rewrite
//   RunLedger::Pending todo = ledger->PlanRunEnd(rc.state.messages);
//
// Threads: the hooks may run on the run's producer and, for events, on any
// emitting thread; `mu_` guards every member. The ledger lives in the run
// store, which outlives every call.

#ifndef KELVAR_MIDDLEWARE_MEMORY_MANAGER_RUN_LEDGER_H_
#define KELVAR_MIDDLEWARE_MEMORY_MANAGER_RUN_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kelvar/core/local_store.h"
#include "kelvar/core/message.h"

namespace kelvar::middleware::memory_manager {

// The run-store key of the ledger itself.
inline constexpr std::string_view kRunLedgerKey = "_kelvar_memory_manager_run_ledger";

// The persisted count stored in `local`; 0 without a store, without the key,
// or for a value that is not an integer.
int64_t PersistedCount(const core::LocalStore* local);
// Stores `count` as the persisted count; nothing without a store.
void SetPersistedCount(core::LocalStore* local, int64_t count);

class RunLedger {
 public:
  // A fresh ledger in `local` (replacing any earlier one), with the persisted
  // count set to 0; null without a store.
  static std::shared_ptr<RunLedger> Start(core::LocalStore* local);
  // The run's ledger, or null when run start never made one.
  static std::shared_ptr<RunLedger> Of(const core::LocalStore* local);

  explicit RunLedger(core::LocalStore* local) : local_(local) {}

  // Run start restored the session: its first `persisted` messages are the
  // history in current.jsonl, and the session's cached history (if any) now
  // agrees with the file. Not called when the restore failed.
  void Restored(int64_t persisted);

  // Called with the run's messages at every event but a compaction: keeps
  // copies of the messages added since the last call, and takes a recorded
  // compaction back when the messages no longer start with its list.
  void Observe(const std::vector<core::Message>& messages);

  // current.jsonl has just been rewritten to `messages`, the compacted list:
  // every new message seen so far moves to the archive backlog and the
  // persisted count becomes the list's length.
  void Compacted(const std::vector<core::Message>& messages);

  // What run end has to write, after a last Observe.
  struct Pending {
    size_t persisted = 0;                  // clamped to the messages' length
    std::vector<core::Message> backlog{};  // archive only, before the rest
    bool rewrite_current = false;          // current.jsonl no longer matches the messages' head
    bool restored = false;                 // Restored was called
  };
  Pending PlanRunEnd(const std::vector<core::Message>& messages);

  // The backlog is in the archive.
  void BacklogArchived();
  // All of `messages` are in current.jsonl and the archive.
  void Persisted(const std::vector<core::Message>& messages);

 private:
  // A compaction written to current.jsonl, and the bookkeeping before it.
  struct Compaction {
    std::vector<event::EventPtr> head_parts;  // the parts of the list's first message
    size_t size = 0;
    int64_t persisted_before = 0;
    std::vector<core::Message> window_before;
    std::vector<core::Message> backlog_before;
  };

  void ObserveLocked(const std::vector<core::Message>& messages);
  void SetPersistedLocked(int64_t count);

  core::LocalStore* const local_;  // owns this ledger
  std::mutex mu_;
  int64_t persisted_ = 0;                 // guarded by mu_; mirrored in the run store
  bool restored_ = false;                 // guarded by mu_
  std::vector<core::Message> window_;     // guarded by mu_: copies of messages[persisted_, persisted_ + size)
  std::vector<core::Message> backlog_;    // guarded by mu_: new, out of the messages, not archived
  std::optional<Compaction> compaction_;  // guarded by mu_: the last compaction written
  bool current_stale_ = false;            // guarded by mu_: current.jsonl holds a list taken back
};

}  // namespace kelvar::middleware::memory_manager

#endif  // KELVAR_MIDDLEWARE_MEMORY_MANAGER_RUN_LEDGER_H_
