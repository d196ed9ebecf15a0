#include "kelvar/core/message_decoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kelvar/event/builtin.h"
#include "platform/json/json.h"
#include "platform/json/raw_index.h"
#include "platform/text/utf8.h"

namespace kelvar::core {
namespace {

namespace pj = platform::json;
using pj::RawIndex;
using pj::RawKind;

// The member `name` of the object `node` as the general reader finds it
// (the one member-lookup rule of records); nullopt when absent or null.
std::optional<uint32_t> Present(const RawIndex& index, uint32_t node, std::string_view name) {
  auto member = index.Member(node, name, pj::Match::kRecord);
  if (!member || index.Kind(*member) == RawKind::kNull) return std::nullopt;
  return member;
}

// Reads the string `node` as the general reader reads it (escapes decoded,
// invalid bytes and lone surrogates as U+FFFD) into a string of its own size:
// growing one would round a short string's buffer up, and a long transcript
// holds many. `scratch` is reused from string to string.
void ReadString(const RawIndex& index, uint32_t node, std::string* out, std::string* scratch) {
  const std::string_view raw = index.Raw(node);
  const std::string_view body = raw.substr(1, raw.size() - 2);
  if (body.find('\\') == std::string_view::npos && platform::text::IsValidUtf8(body)) {
    *out = std::string(body);
    return;
  }
  scratch->clear();
  pj::AppendUnescaped(scratch, body);
  *out = std::string(*scratch);
}

// A part of type Record from its `data` object (none: its zero values), by
// the record's own table of members; nullptr when a member is not a string.
template <typename Record>
event::EventPtr ReadPart(const RawIndex& index, std::optional<uint32_t> data, std::string* scratch) {
  auto record = std::make_shared<Record>();
  if (!data) return record;
  for (const event::TextMember<Record>& member : Record::kMembers) {
    const auto value = Present(index, *data, member.name);
    if (!value) continue;
    if (index.Kind(*value) != RawKind::kString) return nullptr;
    ReadString(index, *value, &(record.get()->*member.field), scratch);
  }
  return record;
}

// One event envelope of the message's parts; nullptr for anything but the
// four part types with members of the right types.
event::EventPtr ReadEnvelope(const RawIndex& index, uint32_t node, std::string* scratch) {
  if (index.Kind(node) != RawKind::kObject) return nullptr;
  const auto type_node = Present(index, node, "type");
  if (!type_node || index.Kind(*type_node) != RawKind::kString) return nullptr;
  const auto data = Present(index, node, "data");
  if (data && index.Kind(*data) != RawKind::kObject) return nullptr;
  std::string type;
  ReadString(index, *type_node, &type, scratch);
  if (type == event::TextEvent::kType) return ReadPart<event::TextEvent>(index, data, scratch);
  if (type == event::ToolCallEvent::kType) return ReadPart<event::ToolCallEvent>(index, data, scratch);
  if (type == event::ToolResultEvent::kType) return ReadPart<event::ToolResultEvent>(index, data, scratch);
  if (type == event::MediaEvent::kType) return ReadPart<event::MediaEvent>(index, data, scratch);
  return nullptr;
}

}  // namespace

bool TryDecodeMessage(std::string_view text, Message* out) {
  // The index validates the line as Parse does (the same scanner, numbers
  // in a double's range), so that a line the general reader refuses is never
  // read here.
  auto index = RawIndex::Parse(text, pj::Numbers::kDouble);
  if (!index.ok() || index->Kind(RawIndex::kRoot) != RawKind::kObject) return false;
  std::string scratch;
  if (const auto role = Present(*index, RawIndex::kRoot, "role")) {
    if (index->Kind(*role) != RawKind::kString) return false;
    ReadString(*index, *role, &out->role, &scratch);
  }
  if (const auto parts = Present(*index, RawIndex::kRoot, "parts")) {
    if (index->Kind(*parts) != RawKind::kArray) return false;
    out->parts.reserve(index->Count(*parts));
    uint32_t part = index->FirstChild(*parts);
    for (uint32_t k = 0; k < index->Count(*parts); ++k, part = index->Next(part)) {
      event::EventPtr event = ReadEnvelope(*index, part, &scratch);
      if (event == nullptr) return false;
      out->parts.push_back(std::move(event));
    }
  }
  if (const auto metadata = Present(*index, RawIndex::kRoot, "metadata")) {
    if (index->Kind(*metadata) != RawKind::kObject) return false;
    // Metadata is plain JSON values, built by the general reader's own parser.
    auto value = pj::Parse(index->Raw(*metadata));
    if (!value.ok()) return false;
    out->metadata = std::move(*value);
  }
  return true;
}

}  // namespace kelvar::core
