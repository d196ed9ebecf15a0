/*
 * Header fields live in one vector in insertion order, and every lookup or change scans it
 * linearly with an ASCII case-folding comparison. Find, Get and Has stop at the first match, while
 * Values collects every match. Set overwrites the first match in place and then drops the later
 * ones, so a name keeps its position. The free functions share IsTokenChar as the rule for names
 * and methods, and IsHeaderValue as the rule for values.
 */
#include "platform/http/headers.h"

#include <algorithm>
#include <string>

#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace platform::http {

using text::EqualFoldAscii;

namespace {

// Only ASCII letters change. Bytes above 0x7f pass through untouched, so these helpers never alter
// UTF-8 text.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// These are the bytes allowed in header names and methods. Everything else is refused, including
// blank, CR, LF, NUL and every byte above 0x7f.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

Headers::Headers(std::initializer_list<Header> fields) : fields_(fields) {}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.push_back(Header{std::string(name), std::string(value)});
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto first =
      std::find_if(fields_.begin(), fields_.end(), [&](const Header& h) { return EqualFoldAscii(h.name, name); });
  if (first == fields_.end()) {
    Add(name, value);
    return;
  }
  // The name is overwritten with the new spelling, so Set("SET-COOKIE", ...) renames the slot it
  // keeps.
  first->name = std::string(name);
  first->value = std::string(value);
  // Removal starts after `first`, so the reused slot survives. No earlier match can exist, because
  // `first` is the earliest one.
  fields_.erase(std::remove_if(first + 1, fields_.end(), [&](const Header& h) { return EqualFoldAscii(h.name, name); }),
                fields_.end());
}

void Headers::Del(std::string_view name) {
  fields_.erase(
      std::remove_if(fields_.begin(), fields_.end(), [&](const Header& h) { return EqualFoldAscii(h.name, name); }),
      fields_.end());
}

const std::string* Headers::Find(std::string_view name) const {
  for (const Header& h : fields_) {
    if (EqualFoldAscii(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string Headers::Get(std::string_view name) const {
  const std::string* v = Find(name);
  // This returns a copy, so unlike Find it stays valid after the headers change.
  return v ? *v : std::string();
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Header& h : fields_) {
    if (EqualFoldAscii(h.name, name)) out.push_back(h.value);
  }
  return out;
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  // A name holding any non-token byte, such as "bad name", comes back as given. The empty name
  // passes all_of vacuously and gives "".
  if (!std::all_of(out.begin(), out.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
    return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = upper ? UpperAscii(c) : LowerAscii(c);
    // Only the character after a '-' is raised. For "a--b": 'a' becomes 'A', the first '-' sets
    // the flag, the second '-' is unchanged and keeps it set, and 'b' becomes 'B', giving "A--B".
    upper = (c == '-');
  }
  return out;
}

Status ValidateMethod(std::string_view method) {
  // The empty case is checked on its own, because all_of over an empty range is true.
  if (method.empty() ||
      !std::all_of(method.begin(), method.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
    return Error("invalid method " + text::Quote(method), kInvalidArgument);
  }
  return OkStatus();
}

Status ValidateHeader(std::string_view name, std::string_view value) {
  bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(),
                                              [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
  if (!name_ok) return Error("invalid header field name " + text::Quote(name), kInvalidArgument);
  if (!IsHeaderValue(value)) return Error("invalid header field value for " + text::Quote(name), kInvalidArgument);
  return OkStatus();
}

bool IsHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes below 0x20 (except tab) and DEL are refused. Bytes 0x80 and above are allowed, so
    // UTF-8 values pass.
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::string_view TrimOws(std::string_view s) { return text::TrimChars(s, " \t"); }

}  // namespace platform::http
