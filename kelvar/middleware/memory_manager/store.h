// -----------------------------------------------------------------------------
// File: store.h
// -----------------------------------------------------------------------------
//
// The memory manager's view of the session transcripts: the file operations it
// performs on a session's current.jsonl and archive, and an in-memory cache of
// every session's history, so that a session's current.jsonl is read at most
// once per agent. Every change to the file goes through this store and updates
// the cache after the file, so the two agree.
//
// Example:
//
//   Store store(session_files);
//   auto history = store.Restore(key);             // reads the file once, then the cache
//   if (!history.ok()) return history.error();
//   ...
//   PLATFORM_RETURN_IF_ERROR(store.PersistAppend(key, new_messages, Now(), /*create_entry=*/true));
//
// Ownership: the cache never shares message records with a caller. It stores
// deep copies (CopyMessages) of what it is given, so that it holds what the
// file would give back, and hands out new messages (roles, part lists and
// metadata of their own) whose parts are the cache's own events: events never
// change once made (event.h), so a run that edits its messages cannot reach
// the cache. What Restore reads from the file already is what a round trip
// would give: the cache keeps those events and the caller's messages share
// them, so a long transcript is held once. Handing out shares rather than
// copies keeps run start from writing and reading back the whole history of
// the session every turn.
//
// Threads: `mu_` guards `snapshots_`; Load holds it shared, Save and Append
// exclusively. File operations run outside the lock. Restore is not one atomic
// step: two runs of one session must not overlap (the server runs one turn per
// session at a time); different sessions meet only at the lock.

#ifndef KELVAR_MIDDLEWARE_MEMORY_MANAGER_STORE_H_
#define KELVAR_MIDDLEWARE_MEMORY_MANAGER_STORE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fennix/fileprovider/file_provider.h"
#include "kelvar/core/message.h"
#include "kelvar/memory/session_files.h"
#include "platform/result.h"

namespace kelvar::middleware::memory_manager {

using memory::Moment;
using memory::SessionKey;

// Independent copies of `messages`: each part is written to its envelope and
// read back (a part that cannot make the round trip is shared as it is);
// roles and metadata are copied.
std::vector<core::Message> CopyMessages(const std::vector<core::Message>& messages);

// The cache key of a session: user id, NUL, agent id (trimmed), NUL, session
// id. The agent name and the root do not enter it.
std::string CacheKey(const SessionKey& key);

class Store {
 public:
  // `provider` reads and writes every session file; may be null, in which
  // case the file operations do nothing (see kelvar/memory/session_files.h).
  explicit Store(std::shared_ptr<const fennix::fileprovider::FileProvider> provider);

  struct History {
    std::vector<core::Message> messages;  // the caller's own list, sharing the cache's events
    bool found = false;
  };

  // Makes sure current.jsonl and today's archive exist, then returns the
  // session's history: from the cache, else from current.jsonl (which is then
  // cached). No transcript gives not found and leaves the cache without an
  // entry. Errors of the session files are returned unchanged (for example
  // "memory: unmarshal current.jsonl: ..."); the cache is then unchanged.
  platform::Result<History> Restore(const SessionKey& key);

  // Appends `messages` to current.jsonl and the archive of `moment`'s day,
  // then to the cached history. Without an entry for the session, the cache
  // starts one only with `create_entry` (when the caller knows the file held
  // nothing else). Nothing happens for no messages. On error the cache is
  // unchanged (lines already written stay in the files).
  platform::Status PersistAppend(const SessionKey& key, const std::vector<core::Message>& messages, Moment moment,
                                 bool create_entry);

  // Replaces current.jsonl by `messages` (the archive is untouched but
  // today's file is created), then makes them the cached history. On error
  // the cache is unchanged.
  platform::Status PersistRewrite(const SessionKey& key, const std::vector<core::Message>& messages);

  // Appends `messages` to the archive of `moment`'s day only. Fails with
  // "memory: marshal message: ..." or "memory: append archive jsonl: ...";
  // lines already written stay.
  platform::Status AppendArchive(const SessionKey& key, const std::vector<core::Message>& messages,
                                 Moment moment) const;

  // The cached history (new messages sharing the cache's events, see
  // Ownership above), or nullopt without an entry.
  std::optional<std::vector<core::Message>> Load(const SessionKey& key) const;
  // Makes a copy of `messages` the cached history.
  void Save(const SessionKey& key, const std::vector<core::Message>& messages);
  // Adds copies of `messages` to the cached history; without an entry, starts
  // one from the empty list only when `create_entry`.
  void Append(const SessionKey& key, const std::vector<core::Message>& messages, bool create_entry);

 private:
  // A session's history as the cache keeps it, for as long as the server
  // runs: the parts of all its messages in one list, their metadata packed
  // in one string, and per message only where its parts and metadata end and
  // its role (an index into the history's few distinct roles). Beside a list
  // of messages, that saves every message its own part list, its metadata
  // tree and most of its record.
  class CachedHistory {
   public:
    void Reserve(size_t messages, size_t parts);
    // Adds a message with these fields, sharing its parts.
    void Add(const core::Role& role, const std::vector<event::EventPtr>& parts, const nlohmann::json& metadata);
    // New messages of their own, sharing the parts.
    std::vector<core::Message> Messages() const;

   private:
    struct Entry {
      uint32_t parts_end = 0;  // 2^32 parts would take 64 GiB for their pointers alone
      uint32_t role = 0;       // into roles_
      uint64_t metadata_end = 0;
    };
    std::vector<event::EventPtr> parts_;
    std::string metadata_;  // packed (see store.cpp); nothing for null metadata
    std::vector<Entry> entries_;
    std::vector<core::Role> roles_;
  };
  static CachedHistory CacheOf(const std::vector<core::Message>& messages);

  const std::shared_ptr<const fennix::fileprovider::FileProvider> provider_;
  mutable std::shared_mutex mu_;
  std::map<std::string, CachedHistory, std::less<>> snapshots_;  // guarded by mu_
};

}  // namespace kelvar::middleware::memory_manager

#endif  // KELVAR_MIDDLEWARE_MEMORY_MANAGER_STORE_H_
