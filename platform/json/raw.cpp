// Raw values: the text of a value is kept as the peer wrote it, so that an id
// like 1.0 or a 30-digit number goes back out byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/internal/raw_scanner.h"
#include "platform/json/json.h"

namespace platform::json {
namespace {

// The JSON type of the valid value that starts with `c`.
const char* KindOf(char c) {
  // Only the first byte is looked at, so it must start a value already known to be valid; any byte
  // outside the listed ones, such as a digit or '-', is taken to start a number.
  switch (c) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

}  // namespace

// The scanner writes each value compactly into out as it checks the text; when it reports an error
// the partial output is dropped and only the error is returned.
Result<std::string> Compact(std::string_view raw, bool escape_html) {
  std::string out;
  out.reserve(raw.size());
  internal::RawScanner scanner(raw, &out, escape_html);
  if (!scanner.Document()) return scanner.error();
  return out;
}

// A non-object root is first checked as a whole document, so a syntax error wins over a type
// error; then a null root yields no members and any other kind yields a cannot unmarshal error
// naming record. Empty text gives kind "", but Document then fails, so "" never reaches that
// error.
Result<std::vector<RawMember>> SplitObject(std::string_view text, std::string_view record, Numbers numbers) {
  internal::RawScanner scanner(text);
  scanner.set_numbers(numbers);
  scanner.SkipSpace();
  if (scanner.AtEnd() || scanner.Peek() != '{') {
    const char* kind = scanner.AtEnd() ? "" : KindOf(scanner.Peek());
    if (!scanner.Document()) return scanner.error();
    if (std::string_view(kind) == "null") return std::vector<RawMember>{};
    return platform::json::CannotUnmarshal(kind, std::string(record));
  }
  std::vector<RawMember> members;
  // The brace was just seen, so these Expect calls cannot fail and their empty messages are never
  // used.
  scanner.Expect('{', "");
  scanner.set_outer_depth(1);  // the object opened here counts against the limit
  scanner.SkipSpace();
  if (!scanner.AtEnd() && scanner.Peek() == '}') {
    scanner.Expect('}', "");
  } else {
    for (;;) {
      scanner.SkipSpace();
      if (scanner.AtEnd() || scanner.Peek() != '"') {
        scanner.Fail("invalid character looking for beginning of object key string");
        return scanner.error();
      }
      // key_start is the opening quote and String() leaves pos just past the closing one, so the
      // slice taken below holds the key without its quotes before unescaping.
      const size_t key_start = scanner.pos();
      if (!scanner.String()) return scanner.error();
      RawMember member;
      internal::AppendUnescaped(&member.name, text.substr(key_start + 1, scanner.pos() - key_start - 2));
      scanner.SkipSpace();
      if (!scanner.Expect(':', "invalid character after object key")) return scanner.error();
      scanner.SkipSpace();
      const size_t value_start = scanner.pos();
      // Value() checks the whole value, nested parts included, and leaves pos just past it, so the
      // slice below is the value's exact text.
      if (!scanner.Value()) return scanner.error();
      member.raw = text.substr(value_start, scanner.pos() - value_start);
      members.push_back(std::move(member));
      scanner.SkipSpace();
      if (!scanner.AtEnd() && scanner.Peek() == '}') {
        scanner.Expect('}', "");
        break;
      }
      if (!scanner.Expect(',', "invalid character after object key:value pair")) return scanner.error();
    }
  }
  scanner.SkipSpace();
  // Only white space may follow the closing brace.
  if (!scanner.AtEnd()) {
    scanner.Fail("invalid character after top-level value");
    return scanner.error();
  }
  return members;
}

// Each member Offer accepts replaces the previous find, so the last accepted member is returned.
const RawMember* FindMember(const std::vector<RawMember>& members, std::string_view name, Match match) {
  MemberMatcher matcher(name, match);
  const RawMember* found = nullptr;
  for (const RawMember& member : members) {
    if (matcher.Offer(member.name)) found = &member;
  }
  return found;
}

// Any split error, such as invalid text or a non-object root, reads as no value, as does a missing
// name or a null root.
std::optional<std::string_view> MemberValue(std::string_view text, std::string_view name, Match match) {
  auto members = SplitObject(text);
  if (!members.ok()) return std::nullopt;
  const RawMember* member = FindMember(*members, name, match);
  if (member == nullptr) return std::nullopt;
  return member->raw;
}

Result<RawObjectReader> RawObjectReader::Make(std::string_view text, std::string_view record, Numbers numbers) {
  auto members = SplitObject(text, record, numbers);
  if (!members.ok()) return members.error();
  return RawObjectReader(std::move(*members));
}

// A member whose raw text is null, with any white space around it, counts as absent, as a null
// member does for ObjectReader.
const RawMember* RawObjectReader::Find(std::string_view key) const {
  const RawMember* member = FindMember(members_, key);
  return member == nullptr || IsNullOrEmpty(member->raw) ? nullptr : member;
}

Status RawObjectReader::Get(std::string_view key, std::string* out) const {
  const RawMember* member = Find(key);
  if (member == nullptr) return OkStatus();
  // raw is a valid, non-empty value here, since Find drops empty text, so its first byte gives its
  // kind; anything but a string is refused with the kind named and the value withheld.
  if (member->raw.front() != '"') {
    return platform::json::CannotUnmarshalField(std::string(KindOf(member->raw.front())), std::string(key), "string");
  }
  // The quotes are stripped and the contents unescaped into a fresh string, which then replaces
  // out whole rather than being appended to it.
  std::string text;
  text.reserve(member->raw.size() - 2);
  internal::AppendUnescaped(&text, member->raw.substr(1, member->raw.size() - 2));
  *out = std::move(text);
  return OkStatus();
}

// Small scalars go through the DOM reader, so that their rules (integral
// values that fit, 2.0 as 2) and texts are exactly ObjectReader's.
template <typename T>
Status GetScalar(const RawMember* member, std::string_view key, T* out) {
  // The parsed value becomes the only member of a new object under the queried key, so
  // ObjectReader::Get applies its rules and names that key in its error; Make cannot fail on an
  // object root, so its result is used unchecked.
  if (member == nullptr) return OkStatus();
  auto value = Parse(member->raw);
  if (!value.ok()) return value.error();
  nlohmann::json object = nlohmann::json::object();
  object[std::string(key)] = std::move(*value);
  auto reader = ObjectReader::Make(object, "");
  return reader->Get(key, out);
}

Status RawObjectReader::Get(std::string_view key, bool* out) const { return GetScalar(Find(key), key, out); }
Status RawObjectReader::Get(std::string_view key, int64_t* out) const { return GetScalar(Find(key), key, out); }

// True for text that is empty or all white space, and for null with white space around it;
// kWhiteSpace decides which bytes count.
bool IsNullOrEmpty(std::string_view raw) {
  const size_t first = raw.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return true;
  const size_t last = raw.find_last_not_of(kWhiteSpace);
  return raw.substr(first, last - first + 1) == "null";
}

}  // namespace platform::json
