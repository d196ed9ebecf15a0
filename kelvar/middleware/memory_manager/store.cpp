#include "kelvar/middleware/memory_manager/store.h"

#include <mutex>
#include <utility>

#include "kelvar/event/envelope.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_manager {
namespace {

using platform::Result;
using platform::Status;

event::EventPtr CopyPart(const event::EventPtr& part) {
  auto envelope = event::EncodeEvent(part);
  if (!envelope.ok()) return part;
  auto copy = event::DecodeEvent(*envelope);
  if (!copy.ok()) return part;
  return std::move(*copy);
}

}  // namespace

std::vector<core::Message> CopyMessages(const std::vector<core::Message>& messages) {
  std::vector<core::Message> copies;
  copies.reserve(messages.size());
  for (const core::Message& message : messages) {
    core::Message copy{.role = message.role, .parts = {}, .metadata = message.metadata};
    copy.parts.reserve(message.parts.size());
    for (const event::EventPtr& part : message.parts) copy.parts.push_back(CopyPart(part));
    copies.push_back(std::move(copy));
  }
  return copies;
}

std::string CacheKey(const SessionKey& key) {
  std::string cache_key = key.user_id;
  cache_key.push_back('\0');
  cache_key.append(platform::text::TrimSpace(key.agent_id));
  cache_key.push_back('\0');
  cache_key.append(key.session_id);
  return cache_key;
}

Store::Store(std::shared_ptr<const fennix::fileprovider::FileProvider> provider) : provider_(std::move(provider)) {}

Result<Store::History> Store::Restore(const SessionKey& key) {
  PLATFORM_RETURN_IF_ERROR(memory::EnsureSessionFiles(provider_.get(), key));
  if (auto cached = Load(key)) return History{.messages = std::move(*cached), .found = true};
  // The first time this process sees the session: a crash of an earlier one
  // may have cut its last append short, and this run's appends must not
  // glue onto that torn line.
  PLATFORM_RETURN_IF_ERROR(memory::SetTornTailsAside(provider_.get(), key));
  auto snapshot = memory::LoadSessionSnapshot(provider_.get(), key);
  if (!snapshot.ok()) return snapshot.error();
  if (!snapshot->found) return History{};
  // The events were just read from the file, so they already are what a
  // round trip would give: they become the cache's own, and the caller gets
  // messages of its own sharing them, as Load hands out (events never change).
  // A long transcript is then held once, not twice.
  CachedHistory cache = CacheOf(snapshot->messages);
  {
    std::unique_lock lock(mu_);
    snapshots_[CacheKey(key)] = std::move(cache);
  }
  return History{.messages = std::move(snapshot->messages), .found = true};
}

Status Store::PersistAppend(const SessionKey& key, const std::vector<core::Message>& messages, Moment moment,
                            bool create_entry) {
  if (messages.empty()) return platform::OkStatus();
  PLATFORM_RETURN_IF_ERROR(memory::AppendSessionMessages(provider_.get(), key, messages, moment));
  Append(key, messages, create_entry);
  return platform::OkStatus();
}

Status Store::PersistRewrite(const SessionKey& key, const std::vector<core::Message>& messages) {
  PLATFORM_RETURN_IF_ERROR(memory::RewriteSessionCurrent(provider_.get(), key, messages));
  Save(key, messages);
  return platform::OkStatus();
}

Status Store::AppendArchive(const SessionKey& key, const std::vector<core::Message>& messages, Moment moment) const {
  if (provider_ == nullptr || messages.empty()) return platform::OkStatus();
  auto path = memory::SessionArchiveFilePath(key, moment);
  if (!path.ok()) return path.error();
  for (const core::Message& message : messages) {
    auto line = message.EncodeJson();
    if (!line.ok()) return platform::Wrap("memory: marshal message", line.error());
    line->push_back('\n');
    if (Status st = provider_->Append(*path, *line); !st.ok()) {
      return platform::Wrap("memory: append archive jsonl", st.error());
    }
  }
  return platform::OkStatus();
}

std::optional<std::vector<core::Message>> Store::Load(const SessionKey& key) const {
  std::shared_lock lock(mu_);
  auto it = snapshots_.find(CacheKey(key));
  if (it == snapshots_.end()) return std::nullopt;
  return it->second.Messages();
}

void Store::Save(const SessionKey& key, const std::vector<core::Message>& messages) {
  CachedHistory cache = CacheOf(CopyMessages(messages));
  std::unique_lock lock(mu_);
  snapshots_[CacheKey(key)] = std::move(cache);
}

void Store::Append(const SessionKey& key, const std::vector<core::Message>& messages, bool create_entry) {
  std::vector<core::Message> copy = CopyMessages(messages);
  std::string cache_key = CacheKey(key);
  std::unique_lock lock(mu_);
  auto it = snapshots_.find(cache_key);
  if (it == snapshots_.end()) {
    if (!create_entry) return;
    it = snapshots_.emplace(std::move(cache_key), CachedHistory()).first;
  }
  for (core::Message& message : copy) it->second.Add(message.role, message.parts, std::move(message.metadata));
}

Store::CachedHistory Store::CacheOf(const std::vector<core::Message>& messages) {
  CachedHistory cache;
  size_t parts = 0;
  for (const core::Message& message : messages) parts += message.parts.size();
  cache.Reserve(messages.size(), parts);
  for (const core::Message& message : messages) cache.Add(message.role, message.parts, message.metadata);
  return cache;
}

void Store::CachedHistory::Reserve(size_t messages, size_t parts) {
  entries_.reserve(messages);
  parts_.reserve(parts);
}

void Store::CachedHistory::Add(const core::Role& role, const std::vector<event::EventPtr>& parts,
                               nlohmann::json metadata) {
  // Histories hold a handful of roles; only the first few are looked for, so
  // that a history of ever new roles (one entry each) costs no more than a
  // list of messages would, nor a search of every role per message.
  constexpr size_t kRolesSearched = 16;
  size_t index = 0;
  while (index < roles_.size() && index < kRolesSearched && roles_[index] != role) ++index;
  if (index == roles_.size() || index == kRolesSearched) {
    index = roles_.size();
    roles_.push_back(role);
  }
  parts_.insert(parts_.end(), parts.begin(), parts.end());
  entries_.push_back(Entry{.parts_end = static_cast<uint32_t>(parts_.size()),
                           .role = static_cast<uint32_t>(index),
                           .metadata = std::move(metadata)});
}

std::vector<core::Message> Store::CachedHistory::Messages() const {
  std::vector<core::Message> messages;
  messages.reserve(entries_.size());
  uint32_t begin = 0;
  for (const Entry& entry : entries_) {
    messages.push_back(
        core::Message{.role = roles_[entry.role],
                      .parts = std::vector<event::EventPtr>(parts_.begin() + begin, parts_.begin() + entry.parts_end),
                      .metadata = entry.metadata});
    begin = entry.parts_end;
  }
  return messages;
}

}  // namespace kelvar::middleware::memory_manager
