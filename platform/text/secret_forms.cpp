#include "platform/text/secret_forms.h"

#include <algorithm>
#include <string_view>

#include "platform/text/base64.h"
#include "platform/text/escape_reader.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

// The characters of the base64 form of `value` (in the URL-safe alphabet
// when `url`) that its own bytes decide, when it starts `offset` bytes into
// a group of three. They never reach the padding.
std::string Base64Core(std::string_view value, size_t offset, bool url) {
  std::string padded(offset, '\0');
  padded.append(value);
  std::string encoded = url ? Base64UrlEncode(padded) : Base64Encode(padded);
  const size_t first = (8 * offset + 5) / 6;
  const size_t last = 8 * (offset + value.size()) / 6;
  if (last <= first) return {};
  return encoded.substr(first, last - first);
}

std::string Hex(std::string_view value, const char* digits) {
  std::string out;
  out.reserve(2 * value.size());
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The UTF-16LE form of a UTF-8 value; empty when the value is not UTF-8.
std::string Utf16Le(std::string_view value) {
  if (!IsValidUtf8(value)) return {};
  std::string out;
  out.reserve(2 * value.size());
  auto unit = [&out](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  size_t pos = 0;
  while (pos < value.size()) {
    const char32_t c = DecodeRune(value, &pos);
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

bool HoldsBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

SecretForms::SecretForms(const std::vector<std::string>& values, size_t min_size) {
  std::vector<std::string> strings;
  auto add = [&strings](std::string form) {
    if (form.empty() || std::find(strings.begin(), strings.end(), form) != strings.end()) return;
    strings.push_back(std::move(form));
  };
  for (const std::string& value : values) {
    add(value);
    for (size_t offset = 0; offset < 3; ++offset) {
      for (const bool url : {false, true}) {
        std::string core = Base64Core(value, offset, url);
        if (core.size() >= min_size) add(std::move(core));
      }
    }
    add(Hex(value, "0123456789abcdef"));
    add(Hex(value, "0123456789ABCDEF"));
    add(Utf16Le(value));
  }
  std::vector<std::string_view> plain;
  std::vector<std::string_view> lined;
  for (const std::string& s : strings) (HoldsBreak(s) ? lined : plain).push_back(s);
  plain_ = FormAutomaton(plain);
  lined_ = FormAutomaton(lined);

  if (strings.empty()) return;
  for (int c = 0; c < 256; ++c) {
    starts_[c] = plain_.Starts(static_cast<unsigned char>(c)) || lined_.Starts(static_cast<unsigned char>(c));
  }
  // The bytes that begin an escape.
  for (const char c : std::string_view("%\\&")) starts_[static_cast<unsigned char>(c)] = true;
  // The forms' own bytes, and what escapes and splits write: letters and
  // digits (hex, escape letters, reference names), the escape marks, line
  // breaks and the indentation after them.
  for (const std::string& s : strings) {
    for (const char c : s) held_[static_cast<unsigned char>(c)] = true;
  }
  for (int c = 0; c < 0x80; ++c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) held_[c] = true;
  }
  for (const char c : std::string_view("\\%&#;\r\n \t")) held_[static_cast<unsigned char>(c)] = true;

  // Each symbol of a form at most one escape, each byte of which percent-
  // encoded; between two symbols at most one line break, escaped, with its
  // indentation; and the reading of one more escape past the end.
  const size_t longest = std::max(plain_.Longest(), lined_.Longest());
  const size_t escape = EscapeReader::kEscapeBytes * EscapeReader::kPercentBytes;
  const size_t split = (2 * (EscapeReader::kBackslashRun + 1) + kIndent) * EscapeReader::kPercentBytes;
  longest_form_ = longest * escape + (longest - 1) * split + escape;
}

}  // namespace platform::text
