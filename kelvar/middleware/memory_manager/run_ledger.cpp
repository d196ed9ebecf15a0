/*
 * Implements the run ledger and the run-store helpers that read and write the persisted count.
 * Every ledger method takes `mu_` and updates the persisted count, the window of copied new
 * messages, the archive backlog and the last compaction record. SetPersistedLocked keeps the
 * run-store copy of the count equal to `persisted_` on every change.
 */
#include "kelvar/middleware/memory_manager/run_ledger.h"

#include <algorithm>
#include <any>
#include <iterator>
#include <utility>

namespace kelvar::middleware::memory_manager {
namespace {

// Bounds a stored count to the list's length: -1 gives 0, and 5 with 3 messages gives 3.
size_t Clamp(int64_t count, size_t size) {
  if (count <= 0) return 0;
  return std::min(static_cast<size_t>(count), size);
}

}  // namespace

int64_t PersistedCount(const core::LocalStore* local) {
  if (local == nullptr) return 0;
  std::optional<std::any> value = local->Get(core::kMemoryManagerPersistedCountKey);
  if (!value) return 0;
  // Both int64_t and int are accepted; any other type reads as 0.
  if (const auto* count = std::any_cast<int64_t>(&*value)) return *count;
  if (const auto* count = std::any_cast<int>(&*value)) return *count;
  return 0;
}

void SetPersistedCount(core::LocalStore* local, int64_t count) {
  if (local != nullptr) local->Set(core::kMemoryManagerPersistedCountKey, count);
}

std::shared_ptr<RunLedger> RunLedger::Start(core::LocalStore* local) {
  if (local == nullptr) return nullptr;
  auto ledger = std::make_shared<RunLedger>(local);
  // Overwrites any earlier ledger. The count is reset, so a run that never gets Restored counts
  // nothing as persisted.
  local->Set(kRunLedgerKey, ledger);
  SetPersistedCount(local, 0);
  return ledger;
}

std::shared_ptr<RunLedger> RunLedger::Of(const core::LocalStore* local) {
  if (local == nullptr) return nullptr;
  std::optional<std::any> value = local->Get(kRunLedgerKey);
  if (!value) return nullptr;
  // The pointer form of any_cast yields null on a type mismatch instead of throwing.
  const auto* ledger = std::any_cast<std::shared_ptr<RunLedger>>(&*value);
  return ledger == nullptr ? nullptr : *ledger;
}

void RunLedger::Restored(int64_t persisted) {
  std::lock_guard lock(mu_);
  restored_ = true;
  window_.clear();
  SetPersistedLocked(persisted);
}

void RunLedger::Observe(const std::vector<core::Message>& messages) {
  std::lock_guard lock(mu_);
  ObserveLocked(messages);
}

void RunLedger::ObserveLocked(const std::vector<core::Message>& messages) {
  // The compacted list always starts with a message made for it, so its first
  // parts identify it; other messages never share them.
  if (compaction_ && (messages.size() < compaction_->size ||
                      (compaction_->size > 0 && messages.front().parts != compaction_->head_parts))) {
    // Puts the bookkeeping back as it was before the compaction, and marks current.jsonl as no
    // longer matching the messages.
    window_ = std::move(compaction_->window_before);
    backlog_ = std::move(compaction_->backlog_before);
    SetPersistedLocked(compaction_->persisted_before);
    compaction_.reset();
    current_stale_ = true;
  }
  // Example: persisted 2 and window 1 gives seen 3. With 5 messages, messages 3 and 4 are copied
  // in; with 2 messages, the window shrinks to 0.
  size_t persisted = Clamp(persisted_, messages.size());
  size_t seen = persisted + window_.size();
  if (messages.size() > seen) {
    window_.insert(window_.end(), messages.begin() + static_cast<std::ptrdiff_t>(seen), messages.end());
  } else if (messages.size() < seen) {
    window_.resize(messages.size() - persisted);
  }
}

void RunLedger::Compacted(const std::vector<core::Message>& messages) {
  std::lock_guard lock(mu_);
  // The snapshot of window and backlog is taken before they move, so an undo can restore them.
  Compaction compaction{.head_parts = messages.empty() ? std::vector<event::EventPtr>() : messages.front().parts,
                        .size = messages.size(),
                        .persisted_before = persisted_,
                        .window_before = window_,
                        .backlog_before = backlog_};
  // Example: with 2 persisted, q2, a2 and t2 are in the window. Compacting to 3 messages moves all
  // three to the backlog and sets the count to 3.
  backlog_.insert(backlog_.end(), std::make_move_iterator(window_.begin()), std::make_move_iterator(window_.end()));
  window_.clear();
  SetPersistedLocked(static_cast<int64_t>(messages.size()));
  current_stale_ = false;
  compaction_ = std::move(compaction);
}

RunLedger::Pending RunLedger::PlanRunEnd(const std::vector<core::Message>& messages) {
  std::lock_guard lock(mu_);
  ObserveLocked(messages);
  return Pending{.persisted = Clamp(persisted_, messages.size()),
                 .backlog = backlog_,
                 .rewrite_current = current_stale_,
                 .restored = restored_};
}

void RunLedger::BacklogArchived() {
  std::lock_guard lock(mu_);
  backlog_.clear();
  // backlog_before is cleared too, so a later undo cannot bring back messages already archived and
  // archive them twice.
  if (compaction_) compaction_->backlog_before.clear();
}

void RunLedger::Persisted(const std::vector<core::Message>& messages) {
  std::lock_guard lock(mu_);
  window_.clear();
  backlog_.clear();
  // Dropping the compaction record means a later Observe can no longer undo a list that run end
  // already wrote.
  compaction_.reset();
  current_stale_ = false;
  SetPersistedLocked(static_cast<int64_t>(messages.size()));
}

void RunLedger::SetPersistedLocked(int64_t count) {
  persisted_ = count;
  SetPersistedCount(local_, count);
}

}  // namespace kelvar::middleware::memory_manager
