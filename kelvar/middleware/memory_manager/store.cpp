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
  History history{.messages = snapshot->messages, .found = true};
  {
    std::unique_lock lock(mu_);
    snapshots_[CacheKey(key)] = std::move(snapshot->messages);
  }
  return history;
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
  return it->second;  // copies the messages, shares their (immutable) events
}

void Store::Save(const SessionKey& key, const std::vector<core::Message>& messages) {
  std::vector<core::Message> copy = CopyMessages(messages);
  std::unique_lock lock(mu_);
  snapshots_[CacheKey(key)] = std::move(copy);
}

void Store::Append(const SessionKey& key, const std::vector<core::Message>& messages, bool create_entry) {
  std::vector<core::Message> copy = CopyMessages(messages);
  std::string cache_key = CacheKey(key);
  std::unique_lock lock(mu_);
  auto it = snapshots_.find(cache_key);
  if (it == snapshots_.end()) {
    if (!create_entry) return;
    it = snapshots_.emplace(std::move(cache_key), std::vector<core::Message>()).first;
  }
  for (core::Message& message : copy) it->second.push_back(std::move(message));
}

}  // namespace kelvar::middleware::memory_manager
