/*
 * Implements the memory manager's three hooks on top of a Store and a per-run RunLedger kept in
 * the run's local store. Run start creates the ledger and puts the restored history ahead of the
 * run's messages. A compaction event rewrites current through the store, while other events only
 * let the ledger observe the messages. At run end, the ledger's plan decides the order of work:
 * backlog archived first, then the new messages appended, or current rewritten in full. Each hook
 * derives the SessionKey from the run's identity and returns its error unchanged.
 */
#include "kelvar/middleware/memory_manager/middleware.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "kelvar/event/builtin.h"
#include "kelvar/middleware/memory_manager/run_ledger.h"
#include "kelvar/runtime/session_info.h"

namespace kelvar::middleware::memory_manager {
namespace {

using platform::Status;

// Copies messages from index `from` to the end; `from` must not exceed the list's size.
std::vector<core::Message> Tail(const std::vector<core::Message>& messages, size_t from) {
  return std::vector<core::Message>(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
}

}  // namespace

platform::Result<std::shared_ptr<Middleware>> Middleware::Create(
    std::shared_ptr<const fennix::fileprovider::FileProvider> provider, std::string session_root_dir) {
  if (provider == nullptr) return platform::Error("memorymanager: Provider is required", platform::kInvalidArgument);
  return std::shared_ptr<Middleware>(new Middleware(std::move(provider), std::move(session_root_dir)));
}

std::string Middleware::Name() const { return "memory_manager"; }

platform::Result<SessionKey> Middleware::KeyOf(const runtime::RunContext& rc) const {
  auto ids = runtime::SessionInfo(&rc);
  if (!ids.ok()) return ids.error();
  // When no session root is configured, the run's workspace directory is used instead.
  return SessionKey{.root = session_root_dir_.empty() ? rc.workspace_dir : session_root_dir_,
                    .user_id = std::move(ids->user_id),
                    .agent_id = std::move(ids->agent_id),
                    .agent_name = std::move(ids->agent_name),
                    .session_id = std::move(ids->session_id)};
}

Status Middleware::OnRunStart(const runtime::Context&, runtime::RunContext& rc) {
  // Made before anything can fail: run end then knows that this run's restore
  // did not complete and must not vouch for the session's cached history.
  std::shared_ptr<RunLedger> ledger = RunLedger::Start(rc.local.get());
  auto key = KeyOf(rc);
  if (!key.ok()) return key.error();
  auto history = store_.Restore(*key);
  if (!history.ok()) return history.error();
  int64_t restored = 0;
  // For example, stored [q1, a1] and run input [q2] become [q1, a1, q2], with restored = 2. An
  // empty or missing history leaves the run's messages untouched and restored at 0.
  if (history->found && !history->messages.empty()) {
    std::vector<core::Message>& messages = history->messages;
    restored = static_cast<int64_t>(messages.size());
    messages.insert(messages.end(), std::make_move_iterator(rc.state.messages.begin()),
                    std::make_move_iterator(rc.state.messages.end()));
    rc.state.messages = std::move(messages);
  }
  // Start can yield null; in that case nothing is recorded.
  if (ledger != nullptr) ledger->Restored(restored);
  return platform::OkStatus();
}

Status Middleware::OnEvent(const runtime::Context&, runtime::RunContext& rc, const event::EventPtr& event) {
  if (event == nullptr) return platform::OkStatus();
  std::shared_ptr<RunLedger> ledger = RunLedger::Of(rc.local.get());
  if (event->Name() != event::ContextCompactedEvent::kType) {
    if (ledger != nullptr) ledger->Observe(rc.state.messages);
    return platform::OkStatus();
  }
  auto key = KeyOf(rc);
  if (!key.ok()) return key.error();
  // The ledger is told only after a successful rewrite. On error, the error fails the emission.
  PLATFORM_RETURN_IF_ERROR(store_.PersistRewrite(*key, rc.state.messages));
  if (ledger != nullptr) {
    ledger->Compacted(rc.state.messages);
  } else {
    // With no ledger, this count in run-local state records how many messages are on disk, for run
    // end to use.
    SetPersistedCount(rc.local.get(), static_cast<int64_t>(rc.state.messages.size()));
  }
  return platform::OkStatus();
}

Status Middleware::OnRunEnd(const runtime::Context&, runtime::RunContext& rc, const core::RunResult&) {
  auto key = KeyOf(rc);
  if (!key.ok()) return key.error();
  const std::vector<core::Message>& messages = rc.state.messages;
  Moment now = std::chrono::system_clock::now();
  std::shared_ptr<RunLedger> ledger = RunLedger::Of(rc.local.get());
  if (ledger == nullptr) {
    // Run start never ran: nothing is known about the file's history, so the
    // cache gets no entry that could hide it.
    int64_t count = PersistedCount(rc.local.get());
    // A count of 3 with 5 messages appends the last 2. A count of zero or less appends everything,
    // and a count larger than the list is clamped so Tail never starts past the end.
    size_t persisted = count <= 0 ? 0 : std::min(static_cast<size_t>(count), messages.size());
    PLATFORM_RETURN_IF_ERROR(store_.PersistAppend(*key, Tail(messages, persisted), now, /*create_entry=*/false));
    SetPersistedCount(rc.local.get(), static_cast<int64_t>(messages.size()));
    return platform::OkStatus();
  }
  RunLedger::Pending pending = ledger->PlanRunEnd(messages);
  // The backlog is messages a compaction removed before they were archived. They go to the archive
  // first, so each new message reaches it exactly once.
  if (!pending.backlog.empty()) {
    PLATFORM_RETURN_IF_ERROR(store_.AppendArchive(*key, pending.backlog, now));
    ledger->BacklogArchived();
  }
  std::vector<core::Message> added = Tail(messages, pending.persisted);
  if (pending.rewrite_current) {
    // The added messages are archived first; then current is rewritten to the full list, undoing
    // the compaction written earlier in the run.
    PLATFORM_RETURN_IF_ERROR(store_.AppendArchive(*key, added, now));
    PLATFORM_RETURN_IF_ERROR(store_.PersistRewrite(*key, messages));
  } else {
    // A cache entry is created only when restore finished in this run.
    PLATFORM_RETURN_IF_ERROR(store_.PersistAppend(*key, added, now, /*create_entry=*/pending.restored));
  }
  ledger->Persisted(messages);
  return platform::OkStatus();
}

}  // namespace kelvar::middleware::memory_manager
