// Raw values: the text of a value is kept as the peer wrote it, so that an id
// like 1.0 or a 30-digit number goes back out byte for byte.

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/raw_scanner.h"
#include "platform/text/utf8.h"

namespace platform::json {
namespace {

// The JSON type of the valid value that starts with `c`.
const char* KindOf(char c) {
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

Result<std::string> Compact(std::string_view raw, bool escape_html) {
  std::string out;
  out.reserve(raw.size());
  internal::RawScanner scanner(raw, &out, escape_html);
  if (!scanner.Document()) return scanner.error();
  return out;
}

Result<std::vector<RawMember>> SplitObject(std::string_view text, std::string_view record) {
  internal::RawScanner scanner(text);
  scanner.SkipSpace();
  if (scanner.AtEnd() || scanner.Peek() != '{') {
    const char* kind = scanner.AtEnd() ? "" : KindOf(scanner.Peek());
    if (!scanner.Document()) return scanner.error();
    if (std::string_view(kind) == "null") return std::vector<RawMember>{};
    return Error(std::string("json: cannot unmarshal ") + kind + " into " + std::string(record));
  }
  std::vector<RawMember> members;
  scanner.Expect('{', "");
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
      const size_t key_start = scanner.pos();
      if (!scanner.String()) return scanner.error();
      RawMember member;
      internal::AppendUnescaped(&member.name, text.substr(key_start + 1, scanner.pos() - key_start - 2));
      scanner.SkipSpace();
      if (!scanner.Expect(':', "invalid character after object key")) return scanner.error();
      scanner.SkipSpace();
      const size_t value_start = scanner.pos();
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
  if (!scanner.AtEnd()) {
    scanner.Fail("invalid character after top-level value");
    return scanner.error();
  }
  return members;
}

const RawMember* FindMember(const std::vector<RawMember>& members, std::string_view name) {
  const RawMember* folded = nullptr;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &*it;
    if (folded == nullptr && text::EqualFoldAscii(it->name, name)) folded = &*it;
  }
  return folded;
}

bool IsNullOrEmpty(std::string_view raw) {
  const size_t first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  const size_t last = raw.find_last_not_of(" \t\r\n");
  return raw.substr(first, last - first + 1) == "null";
}

}  // namespace platform::json
