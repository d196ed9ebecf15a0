#include "platform/json/raw_index.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/json/internal/raw_index_builder.h"
#include "platform/json/internal/raw_scanner.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace platform::json {
namespace {

// Upper bounds of the values and of the containers in `text`: one value per
// comma and per opening bracket outside strings, plus one. The tables are
// sized once from them, because growing them by doubling would briefly hold
// one and a half copies, which for a 64 MiB answer of small cells is more
// than the answer itself. Only structure is looked at; the scanner checks the
// grammar.
std::pair<size_t, size_t> CountValues(std::string_view text) {
  size_t values = 1;
  size_t containers = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // Skip the string: to the first quote after an even run of
      // backslashes (none, or escaped backslashes).
      for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (quote == nullptr) return {values, containers};
        size_t slashes = 0;
        while (quote - slashes > p && quote[-1 - static_cast<ptrdiff_t>(slashes)] == '\\') ++slashes;
        p = quote + 1;
        if (slashes % 2 == 0) break;
      }
    } else if (c == ',') {
      ++values;
    } else if (c == '[' || c == '{') {
      ++values;
      ++containers;
    }
  }
  return {values, containers};
}

// True when `s` reads as itself once decoded: no escape, valid UTF-8.
bool DecodesToItself(std::string_view s, bool escaped) {
  if (escaped) return false;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return text::IsValidUtf8(s);
  }
  return true;
}

}  // namespace

const char* KindName(RawKind kind) {
  switch (kind) {
    case RawKind::kNull: return "null";
    case RawKind::kBool: return "bool";
    case RawKind::kNumber: return "number";
    case RawKind::kString: return "string";
    case RawKind::kArray: return "array";
    case RawKind::kObject: return "object";
  }
  return "null";
}

Result<RawIndex> RawIndex::Build(std::string_view text, bool whole, Numbers numbers) {
  // Offsets are 32 bits with one bit kept for the member mark.
  if (text.size() >= kMemberBit) return Error("json: document too large");
  RawIndex index;
  index.text_ = text;
  const auto [values, containers] = CountValues(text);
  index.nodes_.reserve(values);
  index.containers_.reserve(containers);
  internal::IndexBuilder builder(&index);
  internal::RawScanner scanner(text);
  scanner.set_numbers(numbers);
  scanner.set_index(&builder);
  if (!(whole ? scanner.Document() : scanner.Value())) return scanner.error();
  return index;
}

Result<RawIndex> RawIndex::Parse(std::string_view text, Numbers numbers) { return Build(text, true, numbers); }

Result<RawIndex> RawIndex::ParseFirst(std::string_view text) { return Build(text, false, Numbers::kAsWritten); }

bool RawIndex::IsContainer(uint32_t node) const {
  const char c = text_[nodes_[node].begin];
  return c == '{' || c == '[';
}

RawKind RawIndex::Kind(uint32_t node) const {
  switch (text_[nodes_[node].begin]) {
    case '{': return RawKind::kObject;
    case '[': return RawKind::kArray;
    case '"': return RawKind::kString;
    case 't':
    case 'f': return RawKind::kBool;
    case 'n': return RawKind::kNull;
    default: return RawKind::kNumber;
  }
}

std::string_view RawIndex::Raw(uint32_t node) const {
  const Node& n = nodes_[node];
  const uint32_t aux = n.aux & ~kMemberBit;
  const uint32_t len = IsContainer(node) ? containers_[aux].end - n.begin : aux;
  return text_.substr(n.begin, len);
}

uint32_t RawIndex::Count(uint32_t node) const {
  return IsContainer(node) ? containers_[nodes_[node].aux & ~kMemberBit].count : 0;
}

uint32_t RawIndex::Next(uint32_t node) const {
  return IsContainer(node) ? containers_[nodes_[node].aux & ~kMemberBit].next : node + 1;
}

std::string_view RawIndex::KeyBody(uint32_t node, bool* escaped) const {
  *escaped = false;
  if ((nodes_[node].aux & kMemberBit) == 0) return {};
  // The text before a member's value is its name, a colon and white space;
  // the scanner has checked that, so it is read backwards.
  size_t i = nodes_[node].begin;
  while (IsWhiteSpace(text_[i - 1])) --i;
  --i;  // the colon
  while (IsWhiteSpace(text_[i - 1])) --i;
  const size_t close = --i;  // the name's closing quote
  for (;;) {
    const char c = text_[--i];
    if (c == '\\') *escaped = true;
    if (c != '"') continue;
    // A quote inside the name has an odd run of backslashes before it.
    size_t slashes = 0;
    while (text_[i - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) break;
  }
  return text_.substr(i + 1, close - i - 1);
}

std::string RawIndex::Key(uint32_t node) const {
  bool escaped = false;
  const std::string_view body = KeyBody(node, &escaped);
  if (DecodesToItself(body, escaped)) return std::string(body);
  std::string out;
  out.reserve(body.size());
  AppendUnescaped(&out, body);
  return out;
}

std::string RawIndex::String(uint32_t node) const {
  if (Kind(node) != RawKind::kString) return "";
  const std::string_view raw = Raw(node);
  std::string out;
  AppendUnescaped(&out, raw.substr(1, raw.size() - 2));
  return out;
}

std::optional<uint32_t> RawIndex::Member(uint32_t object, std::string_view name, Match match) const {
  if (Kind(object) != RawKind::kObject) return std::nullopt;
  MemberMatcher matcher(name, match);
  std::optional<uint32_t> found;
  uint32_t child = FirstChild(object);
  for (uint32_t k = 0; k < Count(object); ++k, child = Next(child)) {
    // A name is decoded only when its bytes are not already its text.
    bool escaped = false;
    const std::string_view body = KeyBody(child, &escaped);
    if (DecodesToItself(body, escaped) ? matcher.Offer(body) : matcher.Offer(Key(child))) found = child;
  }
  return found;
}

void AppendUnescaped(std::string* out, std::string_view body) { internal::AppendUnescaped(out, body); }

namespace {

using Spill = std::function<void(std::string*)>;

void AppendSortedMembers(std::string* out, const RawIndex& index, std::optional<uint32_t> object,
                         const std::vector<ExtraMember>* extra, const Spill& spill);

void AppendValue(std::string* out, const RawIndex& index, uint32_t node, const Spill& spill) {
  switch (index.Kind(node)) {
    case RawKind::kObject: AppendSortedMembers(out, index, node, nullptr, spill); return;
    case RawKind::kArray: {
      out->push_back('[');
      uint32_t child = index.FirstChild(node);
      for (uint32_t k = 0; k < index.Count(node); ++k, child = index.Next(child)) {
        if (k > 0) out->push_back(',');
        AppendValue(out, index, child, spill);
        if (spill) spill(out);
      }
      out->push_back(']');
      return;
    }
    case RawKind::kString: AppendQuoted(out, index.String(node)); return;
    default: out->append(index.Raw(node)); return;
  }
}

// The writer recurses once per level; the scanner has bounded the levels.
void AppendSortedMembers(std::string* out, const RawIndex& index, std::optional<uint32_t> object,
                         const std::vector<ExtraMember>* extra, const Spill& spill) {
  struct Member {
    std::string name;
    uint32_t node;  // when `raw` is null
    const std::string* raw;
  };
  std::vector<Member> members;
  if (object.has_value() && index.Kind(*object) == RawKind::kObject) {
    members.reserve(index.Count(*object) + (extra != nullptr ? extra->size() : 0));
    uint32_t child = index.FirstChild(*object);
    for (uint32_t k = 0; k < index.Count(*object); ++k, child = index.Next(child)) {
      members.push_back({index.Key(child), child, nullptr});
    }
  }
  if (extra != nullptr) {
    for (const ExtraMember& m : *extra) members.push_back({m.name, 0, &m.raw});
  }
  // Stable, so that among repeated names the last one written stays last.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  out->push_back('{');
  bool first = true;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
    if (!first) out->push_back(',');
    first = false;
    AppendQuoted(out, members[i].name);
    out->push_back(':');
    if (members[i].raw != nullptr) {
      out->append(*members[i].raw);
    } else {
      AppendValue(out, index, members[i].node, spill);
    }
  }
  out->push_back('}');
}

}  // namespace

void AppendSorted(std::string* out, const RawIndex& index, uint32_t node, const Spill& spill) {
  AppendValue(out, index, node, spill);
}

void AppendSortedObject(std::string* out, const RawIndex& index, std::optional<uint32_t> object,
                        const std::vector<ExtraMember>& extra, const Spill& spill) {
  AppendSortedMembers(out, index, object, &extra, spill);
}

}  // namespace platform::json
