/*
 * Keeps each session's history in an in-memory cache keyed by user, agent and session, and writes
 * through to the session files. Restore answers from the cache and reads current.jsonl only on a
 * miss. The Persist methods update the cache only after the file write succeeds. Each cache entry,
 * a CachedHistory, stores messages compactly: one flat array of part pointers, a table of roles,
 * and metadata packed into bytes. Fixed-size entries record end offsets into these. Readers share
 * `mu_` and writers take it exclusively.
 */
#include "kelvar/middleware/memory_manager/store.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "kelvar/event/envelope.h"
#include "platform/text/utf8.h"

namespace kelvar::middleware::memory_manager {
namespace {

using platform::Result;
using platform::Status;

// Deep-copies a part by encoding and decoding it. If either step fails, the original pointer is
// returned and stays shared.
event::EventPtr CopyPart(const event::EventPtr& part) {
  auto envelope = event::EncodeEvent(part);
  if (!envelope.ok()) return part;
  auto copy = event::DecodeEvent(*envelope);
  if (!copy.ok()) return part;
  return std::move(*copy);
}

// Metadata as the cache keeps it: each value a type byte, then for a boolean
// one byte, for a number its eight bytes, for a string (or binary) its size
// and bytes, for an array or object its size and members (an object's in
// key order). It reads back the very value, number types included, and takes
// a fraction of a tree's memory.
using Json = nlohmann::json;

// Writes seven bits per byte, low bits first, with the high bit marking that more follow: 300
// becomes 0xAC then 0x02.
void PackSize(uint64_t size, std::string* out) {
  for (; size >= 0x80; size >>= 7) out->push_back(static_cast<char>((size & 0x7f) | 0x80));
  out->push_back(static_cast<char>(size));
}

// Reads the same encoding and advances *in past it.
uint64_t UnpackSize(const char** in) {
  uint64_t size = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*(*in)++);
    size |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return size;
  }
}

template <typename T>
void PackBytes(const T& value, std::string* out) {
  // Raw bytes in host byte order, so the packed form is only meant to be read back by this
  // process.
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T UnpackBytes(const char** in) {
  T value;
  std::memcpy(&value, *in, sizeof value);
  *in += sizeof value;
  return value;
}

void PackString(std::string_view text, std::string* out) {
  PackSize(text.size(), out);
  out->append(text);
}

std::string UnpackString(const char** in) {
  const size_t size = UnpackSize(in);
  std::string text(*in, size);
  *in += size;
  return text;
}

void Pack(const Json& value, std::string* out) {
  // The value_t tag comes first, and Unpack switches on it.
  out->push_back(static_cast<char>(value.type()));
  switch (value.type()) {
    case Json::value_t::boolean: out->push_back(value.get<bool>() ? 1 : 0); break;
    case Json::value_t::number_integer: PackBytes(value.get<Json::number_integer_t>(), out); break;
    case Json::value_t::number_unsigned: PackBytes(value.get<Json::number_unsigned_t>(), out); break;
    case Json::value_t::number_float: PackBytes(value.get<Json::number_float_t>(), out); break;
    case Json::value_t::string: PackString(value.get_ref<const Json::string_t&>(), out); break;
    case Json::value_t::binary: {
      const Json::binary_t& bytes = value.get_binary();
      PackString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
      // The subtype is written even when absent, so the layout is the same for every binary value.
      out->push_back(bytes.has_subtype() ? 1 : 0);
      PackBytes(bytes.subtype(), out);
      break;
    }
    case Json::value_t::array:
      PackSize(value.size(), out);
      for (const Json& item : value) Pack(item, out);
      break;
    case Json::value_t::object:
      PackSize(value.size(), out);
      // The object map iterates in key order, so Unpack can insert each key at the end with a
      // hint.
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        PackString(key, out);
        Pack(item, out);
      }
      break;
    // Null and discarded values are just their type byte.
    default: break;  // null, discarded: the type says it all
  }
}

Json Unpack(const char** in) {
  const auto type = static_cast<Json::value_t>(*(*in)++);
  switch (type) {
    case Json::value_t::boolean: return Json(*(*in)++ != 0);
    case Json::value_t::number_integer: return Json(UnpackBytes<Json::number_integer_t>(in));
    case Json::value_t::number_unsigned: return Json(UnpackBytes<Json::number_unsigned_t>(in));
    case Json::value_t::number_float: return Json(UnpackBytes<Json::number_float_t>(in));
    case Json::value_t::string: return Json(UnpackString(in));
    case Json::value_t::binary: {
      std::string bytes = UnpackString(in);
      const bool has_subtype = *(*in)++ != 0;
      const auto subtype = UnpackBytes<Json::binary_t::subtype_type>(in);
      Json::binary_t::container_type data(bytes.begin(), bytes.end());
      // Without the flag, the binary value is rebuilt with no subtype, so has_subtype reads back
      // as it was.
      return has_subtype ? Json::binary(std::move(data), subtype) : Json::binary(std::move(data));
    }
    case Json::value_t::array: {
      Json array(Json::value_t::array);
      auto& items = array.get_ref<Json::array_t&>();
      const uint64_t count = UnpackSize(in);
      items.reserve(count);
      for (uint64_t i = 0; i < count; ++i) items.push_back(Unpack(in));
      return array;
    }
    case Json::value_t::object: {
      Json object(Json::value_t::object);
      auto& members = object.get_ref<Json::object_t&>();
      for (uint64_t n = UnpackSize(in); n > 0; --n) {
        std::string key = UnpackString(in);
        // Keys arrive sorted, so the end hint makes each insert cheap.
        members.emplace_hint(members.end(), std::move(key), Unpack(in));
      }
      return object;
    }
    // Json(type) builds that type's empty value, which for null is null.
    default: return Json(type);
  }
}

}  // namespace

// Role and metadata are copied as values; each part is deep-copied through CopyPart.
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

// Joins the fields with NUL bytes, giving "u1\0kelvar\0s1" for the tests' session. The agent id is
// trimmed, so ids differing only in surrounding spaces share an entry.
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
  // Session files are ensured even on a cache hit.
  PLATFORM_RETURN_IF_ERROR(memory::EnsureSessionFiles(provider_.get(), key));
  if (auto cached = Load(key)) return History{.messages = std::move(*cached), .found = true};
  // The first time this process sees the session: a crash of an earlier one
  // may have cut its last append short, and this run's appends must not
  // glue onto that torn line.
  PLATFORM_RETURN_IF_ERROR(memory::SetTornTailsAside(provider_.get(), key));
  auto snapshot = memory::LoadSessionSnapshot(provider_.get(), key);
  // A read or parse failure returns before the cache is touched, so the next Restore reads the
  // file again.
  if (!snapshot.ok()) return snapshot.error();
  if (!snapshot->found) return History{};
  // The events were just read from the file, so they already are what a
  // round trip would give: the cache shares them, and the caller gets the
  // messages as they were read, as Load would hand them out (events never
  // change). A long transcript's events are then held once, not twice.
  CachedHistory cache = CacheOf(snapshot->messages);
  {
    std::unique_lock lock(mu_);
    snapshots_[CacheKey(key)] = std::move(cache);
  }
  return History{.messages = std::move(snapshot->messages), .found = true};
}

Status Store::PersistAppend(const SessionKey& key, const std::vector<core::Message>& messages, Moment moment,
                            bool create_entry) {
  // Empty input writes nothing and leaves the cache alone, without even creating an entry.
  if (messages.empty()) return platform::OkStatus();
  PLATFORM_RETURN_IF_ERROR(memory::AppendSessionMessages(provider_.get(), key, messages, moment));
  // With create_entry false and no entry yet, the cache stays empty and the next Restore reads the
  // file.
  Append(key, messages, create_entry);
  return platform::OkStatus();
}

Status Store::PersistRewrite(const SessionKey& key, const std::vector<core::Message>& messages) {
  PLATFORM_RETURN_IF_ERROR(memory::RewriteSessionCurrent(provider_.get(), key, messages));
  // Replaces the whole cached entry with the rewritten list.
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
    // Each message is a separate append; a failure part-way leaves the earlier lines in the
    // archive.
    if (Status st = provider_->Append(*path, *line); !st.ok()) {
      return platform::Wrap("memory: append archive jsonl", st.error());
    }
  }
  return platform::OkStatus();
}

std::optional<std::vector<core::Message>> Store::Load(const SessionKey& key) const {
  // Readers share the lock. Every call builds a new vector from the compact form, but the part
  // pointers are shared with the cache.
  std::shared_lock lock(mu_);
  auto it = snapshots_.find(CacheKey(key));
  if (it == snapshots_.end()) return std::nullopt;
  return it->second.Messages();
}

void Store::Save(const SessionKey& key, const std::vector<core::Message>& messages) {
  // Copies and packing happen before the lock, keeping the exclusive section to a map assignment.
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
    // Without an entry and without create_entry the call is a no-op, so a partial history is never
    // cached.
    if (!create_entry) return;
    it = snapshots_.emplace(std::move(cache_key), CachedHistory()).first;
  }
  for (const core::Message& message : copy) it->second.Add(message.role, message.parts, message.metadata);
}

Store::CachedHistory Store::CacheOf(const std::vector<core::Message>& messages) {
  CachedHistory cache;
  size_t parts = 0;
  // Counts parts first so both arrays are reserved once.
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
                               const nlohmann::json& metadata) {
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
  // Null metadata adds no bytes, so that entry's metadata_end equals the previous one and reads
  // back as null.
  if (!metadata.is_null()) Pack(metadata, &metadata_);
  // Only end offsets are stored; each message's start is the previous entry's end, or 0 for the
  // first.
  entries_.push_back(Entry{.parts_end = static_cast<uint32_t>(parts_.size()),
                           .role = static_cast<uint32_t>(index),
                           .metadata_end = metadata_.size()});
}

std::vector<core::Message> Store::CachedHistory::Messages() const {
  std::vector<core::Message> messages;
  messages.reserve(entries_.size());
  uint32_t parts_begin = 0;
  uint64_t metadata_begin = 0;
  for (const Entry& entry : entries_) {
    core::Message& message = messages.emplace_back();
    message.role = roles_[entry.role];
    message.parts.assign(parts_.begin() + parts_begin, parts_.begin() + entry.parts_end);
    // Metadata is decoded only when this entry's end moved past the previous one.
    if (entry.metadata_end > metadata_begin) {
      const char* in = metadata_.data() + metadata_begin;
      message.metadata = Unpack(&in);
    }
    parts_begin = entry.parts_end;
    metadata_begin = entry.metadata_end;
  }
  return messages;
}

}  // namespace kelvar::middleware::memory_manager
